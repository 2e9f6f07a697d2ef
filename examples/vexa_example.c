/*
 * vexa_example - a program of a user's own on the KOVA API library.
 *
 * It uses only the library's installed headers: vexa32mc.h with the calls and
 * vexa32mc_bsc.h, which it includes, with the firmware's command set; build it with
 *
 *     cc vexa_example.c $(pkg-config --cflags --libs vexa32mc) -o vexa_example
 *
 * Usage:
 *   vexa_example [CARD]                the code version of one card (card 0 by default)
 *   vexa_example view [-t TEXT] ITEM...
 *       the operator's view. An ITEM "A:B" is a pair of cards joined by a line: both links
 *       are opened, card A sends TEXT as one transparent block ending with ETX and card B
 *       reads it; the frame counters of both ends are shown before and after. "A:B@T" adds
 *       card T, a passive receiver on the same line, which must see the text too. An ITEM "N" is
 *       a card shown on its own. Every card named is then listed with its link state and code
 *       version. The output's format is described in README.md beside this file.
 *   vexa_example multipoint [-t TEXT] CONTROL TRIBUTARY...
 *       a multipoint line: the cards' station tables are set up afresh, the links opened, the
 *       first tributary sends TEXT to the control station, which reads it under the
 *       tributary's station number, and the control station sends it to the last tributary;
 *       the multipoint counters of every card are shown before and after.
 *
 * Exit status: 0 done; 1 bad arguments; 2 no driver; 3 a card could not be registered; 4 a
 * card's firmware did not answer a command as expected; 5 a text did not arrive intact.
 */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vexa32mc.h>

enum {
    RESULT_OK = 0,
    RESULT_USAGE = 1,
    RESULT_NO_DRIVER = 2,
    RESULT_NOT_REGISTERED = 3,
    RESULT_FIRMWARE = 4,
    RESULT_TEXT_LOST = 5
};

/* How long the view waits for a text to arrive and for both links to fall quiet. */
#define WAIT_MS 10000
#define POLL_MS 10

/* The text sent when -t is not given: transparent text may carry any byte, the line's own
 * control characters (DLE, ETX) and 0x00 and 0xFF included. */
static const uint8_t DEFAULT_TEXT[] = "KOVA transparent text: DLE \x10, ETX \x03, "
                                      "NUL \x00, 0xFF \xFF" " - all across the line.";
#define DEFAULT_TEXT_LENGTH (sizeof DEFAULT_TEXT - 1)

/* The firmware's link state codes (LINK_STATUS byte 0). */
static const char *const LINK_STATES[] = {
    "closed",
    "open, line free",
    "bidding",
    "sending",
    "receiving",
    "holding the line",
    "waiting before the next bid",
    "waiting for CTS",
    "in circuit assurance",
};

/* BSC_READ on a passive card: header byte 14 names the end of the line that sent the text,
 * as the line lists its ends, counted from 1. */
#define BLOCK_DIRECTION 14

static uint8_t block[VEXA_BLOCK_MAX_SIZE];

/* ---- The mailbox --------------------------------------------------------------------- */

/* Fills the block for one command: the header zero but for these fields, then the data. */
static void prepare(uint8_t code, const uint8_t *data, unsigned length, uint8_t flags) {
    memset(block, 0, VEXA_BLOCK_HEADER_SIZE);
    block[VEXA_BLOCK_COMMAND] = code;
    vexa_block_set_length(block, (uint16_t)length);
    block[VEXA_BLOCK_BSC_FLAGS] = flags;
    if (length > 0) {
        memcpy(&block[VEXA_BLOCK_DATA], data, length);
    }
}

/* One command: the data (if any) goes out, the block comes back with the reply. */
static uint8_t command(int card, uint8_t code, const uint8_t *data, unsigned length,
                       uint8_t flags) {
    prepare(code, data, length, flags);
    return VEXAControl(block, card);
}

static unsigned reply_length(void) {
    unsigned length = vexa_block_length(block);
    return length > VEXA_BLOCK_MAX_DATA ? VEXA_BLOCK_MAX_DATA : length;
}

static void sleep_ms(long ms) {
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

static long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long)t.tv_sec * 1000 + t.tv_nsec / 1000000L;
}

static void report_failure(int card, const char *what, uint8_t code) {
    fprintf(stderr, "vexa_example: card %d: %s: return code 0x%02X%s\n", card, what, code,
            code == VEXA_RC_TIMEOUT ? " (the card did not answer in time)" : "");
}

/* ---- The firmware's records ---------------------------------------------------------- */

static int read_version(int card, char *text, size_t size) {
    uint8_t code = command(card, VEXA_CMD_READ_CODE_VERSION, NULL, 0, 0);
    if (code != VEXA_BSC_RC_OK) {
        report_failure(card, "READ_CODE_VERSION", code);
        return 0;
    }
    /* The version text ends at its length or at a zero byte, whichever comes first. */
    size_t length = reply_length();
    if (length >= size) {
        length = size - 1;
    }
    memcpy(text, &block[VEXA_BLOCK_DATA], length);
    text[length] = '\0';
    return 1;
}

static int read_link_status(int card, uint8_t status[VEXA_LINK_STATUS_SIZE]) {
    uint8_t code = command(card, VEXA_CMD_LINK_STATUS, NULL, 0, 0);
    if (code != VEXA_BSC_RC_OK || reply_length() < VEXA_LINK_STATUS_SIZE) {
        report_failure(card, "LINK_STATUS", code);
        return 0;
    }
    memcpy(status, &block[VEXA_BLOCK_DATA], VEXA_LINK_STATUS_SIZE);
    return 1;
}

static int read_counters(int card, unsigned counters[VEXA_OPSTATS_COUNTERS]) {
    uint8_t code = command(card, VEXA_CMD_READ_OPERATIONAL_STATS, NULL, 0, 0);
    if (code != VEXA_BSC_RC_OK || reply_length() < 2 * VEXA_OPSTATS_COUNTERS) {
        report_failure(card, "READ_OPERATIONAL_STATS", code);
        return 0;
    }
    for (int i = 0; i < VEXA_OPSTATS_COUNTERS; ++i) {
        counters[i] = vexa_opstats_counter(vexa_block_data(block), (unsigned)i);
    }
    return 1;
}

static const char *link_state_text(uint8_t state) {
    return state < sizeof LINK_STATES / sizeof LINK_STATES[0] ? LINK_STATES[state] : "unknown";
}

/* ---- Printing ------------------------------------------------------------------------ */

/* Text as it travelled: printable ASCII as it is, every other byte (and " and \) as \xHH. */
static void print_text(const uint8_t *text, unsigned length) {
    putchar('"');
    for (unsigned i = 0; i < length; ++i) {
        uint8_t c = text[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            putchar(c);
        } else {
            printf("\\x%02X", c);
        }
    }
    putchar('"');
}

static const char *text_end(uint8_t flags) {
    return (flags & VEXA_BSC_FLAG_ETB) ? "ETB" : (flags & VEXA_BSC_FLAG_ITB) ? "ITB" : "ETX";
}

static void print_counter_cell(unsigned before, unsigned after) {
    char cell[32];
    snprintf(cell, sizeof cell, "%u (%+ld)", after, (long)after - (long)before);
    printf("%16s", cell);
}

static void print_frame_counters(int from, int to, const unsigned before[2][VEXA_OPSTATS_COUNTERS],
                                 const unsigned after[2][VEXA_OPSTATS_COUNTERS]) {
    char heading[4][24];
    snprintf(heading[0], sizeof heading[0], "card %d sent", from);
    snprintf(heading[1], sizeof heading[1], "card %d rcvd", from);
    snprintf(heading[2], sizeof heading[2], "card %d sent", to);
    snprintf(heading[3], sizeof heading[3], "card %d rcvd", to);
    printf("  %-6s%16s%16s%16s%16s\n", "frame", heading[0], heading[1], heading[2], heading[3]);
    for (int type = 0; type < VEXA_FRAME_TYPES; ++type) {
        const int sent = VEXA_OPSTATS_FIRST_SENT + type;
        const int received = VEXA_OPSTATS_FIRST_RECEIVED + type;
        /* The monitor's label without its colon: "ENQ:" -> "ENQ". */
        const char *label = vexa_frame_type_label((unsigned)type);
        printf("  %-6.*s", (int)(strlen(label) - 1), label);
        for (int end = 0; end < 2; ++end) {
            print_counter_cell(before[end][sent], after[end][sent]);
            print_counter_cell(before[end][received], after[end][received]);
        }
        putchar('\n');
    }
}

/* ---- The view ------------------------------------------------------------------------ */

/* OPEN_LINK: "opened", or "open already" when the firmware opened it by itself. */
static const char *open_link(int card, int *status) {
    uint8_t code = command(card, VEXA_CMD_OPEN_LINK, NULL, 0, 0);
    if (code == VEXA_BSC_RC_OK) {
        return "opened";
    }
    /* Any other answer of the firmware to OPEN_LINK means the link was open already. */
    if (code != VEXA_RC_TIMEOUT) {
        return "open already";
    }
    report_failure(card, "OPEN_LINK", code);
    *status = RESULT_FIRMWARE;
    return "not opened";
}

/* BSC_WRITE, waiting while the transmit queue is full. */
static uint8_t write_text(int card, const uint8_t *text, unsigned length) {
    long deadline = now_ms() + WAIT_MS;
    for (;;) {
        uint8_t code = command(card, VEXA_CMD_BSC_WRITE, text, length, VEXA_BSC_FLAG_TRANSPARENT);
        if (code != VEXA_BSC_RC_TX_BUFFERS_FULL || now_ms() > deadline) {
            return code;
        }
        sleep_ms(POLL_MS);
    }
}

/* BSC_READ until a text is there; the text stays in the block. */
static uint8_t read_text(int card) {
    long deadline = now_ms() + WAIT_MS;
    for (;;) {
        uint8_t code = command(card, VEXA_CMD_BSC_READ, NULL, 0, 0);
        if (code != VEXA_BSC_RC_NO_TEXT || now_ms() > deadline) {
            return code;
        }
        sleep_ms(POLL_MS);
    }
}

/* Waits until the link is open with the line free and nothing queued: the sender's EOT has
 * gone and arrived, so the counters are final. */
static int wait_quiet(int card) {
    long deadline = now_ms() + WAIT_MS;
    uint8_t status[VEXA_LINK_STATUS_SIZE];
    while (read_link_status(card, status)) {
        if (status[VEXA_LINK_STATE] == 1 && status[VEXA_LINK_QUEUED_TX] == 0 &&
            status[VEXA_LINK_QUEUED_RX] == 0) {
            return 1;
        }
        if (now_ms() > deadline) {
            fprintf(stderr, "vexa_example: card %d: the link did not fall quiet (state %u)\n",
                    card, status[VEXA_LINK_STATE]);
            return 0;
        }
        sleep_ms(POLL_MS);
    }
    return 0;
}

/* The passive card's view of the exchange: every block it received, with the end that sent
 * it; the text must be among them. */
static int show_tap(int tap, const uint8_t *text, unsigned length) {
    int seen = 0;
    uint8_t code = read_text(tap);
    while (code == VEXA_BSC_RC_OK) {
        unsigned got = reply_length();
        uint8_t flags = block[VEXA_BLOCK_BSC_FLAGS];
        printf("  tapped:   card %d, from end %u, %u bytes, %s, %s: ", tap,
               block[BLOCK_DIRECTION], got,
               (flags & VEXA_BSC_FLAG_TRANSPARENT) ? "transparent" : "normal", text_end(flags));
        print_text(&block[VEXA_BLOCK_DATA], got);
        putchar('\n');
        seen = seen || (got == length && memcmp(&block[VEXA_BLOCK_DATA], text, length) == 0);
        code = command(tap, VEXA_CMD_BSC_READ, NULL, 0, 0);
    }
    if (code != VEXA_BSC_RC_NO_TEXT) {
        report_failure(tap, "BSC_READ", code);
    }
    printf("  tap:      %s\n", seen ? "the passive card saw the text intact"
                                   : "THE PASSIVE CARD DID NOT SEE THE TEXT");
    return seen ? RESULT_OK : RESULT_TEXT_LOST;
}

static int exchange(int from, int to, int tap, const uint8_t *text, unsigned length) {
    static unsigned before[2][VEXA_OPSTATS_COUNTERS];
    static unsigned after[2][VEXA_OPSTATS_COUNTERS];
    static uint8_t received[VEXA_BLOCK_MAX_DATA];
    int status = RESULT_OK;

    printf("Pair %d -> %d\n", from, to);
    if (!read_counters(from, before[0]) || !read_counters(to, before[1])) {
        return RESULT_FIRMWARE;
    }
    const char *from_open = open_link(from, &status);
    const char *to_open = open_link(to, &status);
    printf("  open:     card %d %s, card %d %s\n", from, from_open, to, to_open);
    if (status != RESULT_OK) {
        return status;
    }

    uint8_t code = write_text(from, text, length);
    if (code != VEXA_BSC_RC_OK) {
        report_failure(from, "BSC_WRITE", code);
        return RESULT_FIRMWARE;
    }
    printf("  sent:     card %d, %u bytes, transparent, ETX: ", from, length);
    print_text(text, length);
    putchar('\n');

    code = read_text(to);
    if (code != VEXA_BSC_RC_OK) {
        report_failure(to, "BSC_READ", code);
        printf("  received: nothing\n  result:   THE TEXT DID NOT ARRIVE\n");
        return RESULT_TEXT_LOST;
    }
    unsigned got = reply_length();
    uint8_t flags = block[VEXA_BLOCK_BSC_FLAGS];
    memcpy(received, &block[VEXA_BLOCK_DATA], got);
    printf("  received: card %d, %u bytes, %s, %s: ", to, got,
           (flags & VEXA_BSC_FLAG_TRANSPARENT) ? "transparent" : "normal", text_end(flags));
    print_text(received, got);
    putchar('\n');
    int intact = got == length && memcmp(received, text, length) == 0 &&
                 (flags & VEXA_BSC_FLAG_TRANSPARENT) && !(flags & (VEXA_BSC_FLAG_ETB | VEXA_BSC_FLAG_ITB));
    printf("  result:   %s\n", intact ? "the text arrived intact" : "THE TEXT DIFFERS");
    int tapped = tap >= 0 ? show_tap(tap, text, length) : RESULT_OK;

    if (!wait_quiet(from) || !wait_quiet(to) || !read_counters(from, after[0]) ||
        !read_counters(to, after[1])) {
        return RESULT_FIRMWARE;
    }
    print_frame_counters(from, to, (const unsigned(*)[VEXA_OPSTATS_COUNTERS])before,
                         (const unsigned(*)[VEXA_OPSTATS_COUNTERS])after);
    return intact ? tapped : RESULT_TEXT_LOST;
}

static int show_card(int card) {
    uint8_t status[VEXA_LINK_STATUS_SIZE];
    char version[VEXA_BLOCK_MAX_DATA + 1];
    if (!read_link_status(card, status) || !read_version(card, version, sizeof version)) {
        printf("  card %d: the firmware does not answer\n", card);
        return RESULT_FIRMWARE;
    }
    printf("  card %d: link %s (state %u), code version: %s\n", card,
           link_state_text(status[VEXA_LINK_STATE]), status[VEXA_LINK_STATE], version);
    return RESULT_OK;
}

/* ---- A multipoint line --------------------------------------------------------------- */

/* The addresses of tributary i: control unit poll 0xC1 + i (EBCDIC "A", "B", ...), select
 * 0x61 + i, device 0x40. The control station's table holds the same addresses. */
#define MP_MAX_TRIBUTARIES 8
#define MP_DEVICE 0x40
#define MP_ANY_STATION 0xFF

static uint8_t mp_poll(int i) {
    return (uint8_t)(0xC1 + i);
}
static uint8_t mp_select(int i) {
    return (uint8_t)(0x61 + i);
}

static int add_station(int card, int i, uint8_t *number) {
    static const uint8_t ENABLED[3] = {0x00, 0x00, 0x80};
    prepare(VEXA_CMD_ADD_STATION, ENABLED, sizeof ENABLED, 0);
    block[VEXA_BLOCK_POLL_ADDRESS] = mp_poll(i);
    block[VEXA_BLOCK_SELECT_ADDRESS] = mp_select(i);
    block[VEXA_BLOCK_DEVICE_ADDRESS] = MP_DEVICE;
    uint8_t code = VEXAControl(block, card);
    if (code != VEXA_BSC_RC_OK) {
        report_failure(card, "ADD_STATION", code);
        return 0;
    }
    *number = block[VEXA_BLOCK_STATION];
    return 1;
}

/* BSC_WRITE to a station, waiting while it is inactive (not yet polled) or its queue full. */
static uint8_t write_to_station(int card, uint8_t station, const uint8_t *text, unsigned length) {
    long deadline = now_ms() + WAIT_MS;
    for (;;) {
        prepare(VEXA_CMD_BSC_WRITE, text, length, VEXA_BSC_FLAG_TRANSPARENT);
        block[VEXA_BLOCK_STATION] = station;
        uint8_t code = VEXAControl(block, card);
        if ((code != VEXA_BSC_RC_STATION_INACTIVE && code != VEXA_BSC_RC_TX_BUFFERS_FULL) ||
            now_ms() > deadline) {
            return code;
        }
        sleep_ms(POLL_MS);
    }
}

/* BSC_READ from a station (MP_ANY_STATION: any) until a text is there; the text and the
 * station that sent it stay in the block. */
static uint8_t read_from_station(int card, uint8_t station) {
    long deadline = now_ms() + WAIT_MS;
    for (;;) {
        prepare(VEXA_CMD_BSC_READ, NULL, 0, 0);
        block[VEXA_BLOCK_STATION] = station;
        uint8_t code = VEXAControl(block, card);
        if (code != VEXA_BSC_RC_NO_TEXT || now_ms() > deadline) {
            return code;
        }
        sleep_ms(POLL_MS);
    }
}

/* Sends text from one card's station to another's and reads it there. */
static int mp_exchange(int from, uint8_t from_station, int to, uint8_t to_station,
                       uint8_t expected_sender, const uint8_t *text, unsigned length) {
    uint8_t code = write_to_station(from, from_station, text, length);
    if (code != VEXA_BSC_RC_OK) {
        report_failure(from, "BSC_WRITE", code);
        return RESULT_FIRMWARE;
    }
    printf("  sent:     card %d to station %02X, %u bytes: ", from, from_station, length);
    print_text(text, length);
    putchar('\n');
    code = read_from_station(to, to_station);
    if (code != VEXA_BSC_RC_OK) {
        report_failure(to, "BSC_READ", code);
        printf("  received: nothing\n  result:   THE TEXT DID NOT ARRIVE\n");
        return RESULT_TEXT_LOST;
    }
    unsigned got = reply_length();
    uint8_t sender = block[VEXA_BLOCK_STATION];
    printf("  received: card %d from station %02X, %u bytes: ", to, sender, got);
    print_text(&block[VEXA_BLOCK_DATA], got);
    putchar('\n');
    int intact = got == length && memcmp(&block[VEXA_BLOCK_DATA], text, length) == 0 &&
                 sender == expected_sender;
    printf("  result:   %s\n", intact ? "the text arrived intact from the right station"
                                      : "THE TEXT OR ITS STATION DIFFERS");
    return intact ? RESULT_OK : RESULT_TEXT_LOST;
}

/* The active stations of a card's table, as LIST_STATIONS reports them. */
static int print_active_stations(int card) {
    uint8_t code = command(card, VEXA_CMD_LIST_STATIONS, NULL, 0, 0);
    if (code != VEXA_BSC_RC_OK) {
        report_failure(card, "LIST_STATIONS", code);
        return RESULT_FIRMWARE;
    }
    printf("  active:   card %d stations", card);
    for (unsigned i = 0; i < reply_length() / VEXA_STATION_ENTRY_SIZE; ++i) {
        const uint8_t *entry = &block[VEXA_BLOCK_DATA + i * VEXA_STATION_ENTRY_SIZE];
        if (entry[VEXA_STATION_FLAGS] & VEXA_STATION_FLAG_ACTIVE) {
            printf(" %02X", entry[VEXA_STATION_NUMBER]);
        }
    }
    putchar('\n');
    return RESULT_OK;
}

static int run_multipoint(const int *cards, int count, const uint8_t *text, unsigned length) {
    static unsigned before[MP_MAX_TRIBUTARIES + 1][VEXA_OPSTATS_COUNTERS];
    static unsigned after[MP_MAX_TRIBUTARIES + 1][VEXA_OPSTATS_COUNTERS];
    uint8_t at_control[MP_MAX_TRIBUTARIES];
    uint8_t at_tributary[MP_MAX_TRIBUTARIES];
    int status = RESULT_OK;
    const int control = cards[0];
    const int tributaries = count - 1;

    printf("Multipoint control %d, tributaries", control);
    for (int i = 1; i < count; ++i) {
        printf(" %d", cards[i]);
    }
    putchar('\n');
    for (int k = 0; k < count; ++k) {
        if (command(cards[k], VEXA_CMD_DELETE_ALL_STATIONS, NULL, 0, 0) != VEXA_BSC_RC_OK ||
            !read_counters(cards[k], before[k])) {
            return RESULT_FIRMWARE;
        }
    }
    for (int i = 0; i < tributaries; ++i) {
        if (!add_station(cards[i + 1], i, &at_tributary[i]) ||
            !add_station(control, i, &at_control[i])) {
            return RESULT_FIRMWARE;
        }
        printf(
            "  station:  card %d station %02X is card %d station %02X "
            "(poll %02X, select %02X, device %02X)\n",
            control, at_control[i], cards[i + 1], at_tributary[i], mp_poll(i), mp_select(i),
            MP_DEVICE);
    }
    printf("  open:    ");
    for (int k = count - 1; k >= 0; --k) {
        printf(" card %d %s%s", cards[k], open_link(cards[k], &status), k > 0 ? "," : "\n");
    }
    if (status != RESULT_OK) {
        return status;
    }
    /* Polled: the first tributary's text reaches the control station. Selected: the control
     * station's text reaches the last tributary. */
    status = mp_exchange(cards[1], at_tributary[0], control, MP_ANY_STATION, at_control[0], text,
                         length);
    int result =
        mp_exchange(control, at_control[tributaries - 1], cards[count - 1],
                    at_tributary[tributaries - 1], at_tributary[tributaries - 1], text, length);
    status = status == RESULT_OK ? result : status;
    result = print_active_stations(control);
    status = status == RESULT_OK ? result : status;

    static const struct {
        int index;
        const char *label;
    } ROWS[] = {{VEXA_OPSTATS_TOTAL_POLLS, "polls"},
                {VEXA_OPSTATS_TOTAL_GENERAL_POLLS, "gpolls"},
                {VEXA_OPSTATS_TOTAL_SELECTS, "selects"}};
    for (int k = 0; k < count; ++k) {
        if (!read_counters(cards[k], after[k])) {
            return RESULT_FIRMWARE;
        }
    }
    printf("  %-8s", "counter");
    for (int k = 0; k < count; ++k) {
        char heading[24];
        snprintf(heading, sizeof heading, "card %d", cards[k]);
        printf("%16s", heading);
    }
    putchar('\n');
    for (size_t r = 0; r < sizeof ROWS / sizeof ROWS[0]; ++r) {
        printf("  %-8s", ROWS[r].label);
        for (int k = 0; k < count; ++k) {
            print_counter_cell(before[k][ROWS[r].index], after[k][ROWS[r].index]);
        }
        putchar('\n');
    }
    return status;
}

/* ---- Arguments ----------------------------------------------------------------------- */

static int parse_card(const char *text, const char **end) {
    char *stop = NULL;
    long value = strtol(text, &stop, 10);
    if (stop == text || value < 0 || value >= VEXA_MAX_CARDS) {
        return -1;
    }
    *end = stop;
    return (int)value;
}

typedef struct Item {
    int from;
    int to;  /* -1: a card on its own */
    int tap; /* -1: no passive card on the pair's line */
} Item;

static int parse_item(const char *text, Item *item) {
    const char *end = NULL;
    item->from = parse_card(text, &end);
    item->to = -1;
    item->tap = -1;
    if (item->from < 0) {
        return 0;
    }
    if (*end == ':') {
        item->to = parse_card(end + 1, &end);
        if (item->to < 0 || item->to == item->from) {
            return 0;
        }
        if (*end == '@') {
            item->tap = parse_card(end + 1, &end);
            if (item->tap < 0 || item->tap == item->from || item->tap == item->to) {
                return 0;
            }
        }
    }
    return *end == '\0';
}

static void usage(void) {
    fprintf(stderr,
            "usage: vexa_example [CARD]\n"
            "       vexa_example view [-t TEXT] ITEM...   (ITEM: a card N, a pair A:B, or A:B@T)\n"
            "       vexa_example multipoint [-t TEXT] CONTROL TRIBUTARY...\n"
            "cards are 0 to %d\n",
            VEXA_MAX_CARDS - 1);
}

static int set_up(void) {
    if (VEXASetup() == VEXA_SETUP_FAILED) {
        fprintf(stderr, "vexa_example: the driver could not be opened\n");
        return 0;
    }
    return 1;
}

static int version_only(int card) {
    if (!set_up()) {
        return RESULT_NO_DRIVER;
    }
    if (VEXARegisterCard(card) == VEXA_REGISTER_REFUSED) {
        fprintf(stderr, "vexa_example: card %d could not be registered\n", card);
        VEXACleanup();
        return RESULT_NOT_REGISTERED;
    }
    char version[VEXA_BLOCK_MAX_DATA + 1];
    int status = RESULT_FIRMWARE;
    if (read_version(card, version, sizeof version)) {
        printf("Card %d code version: %s\n", card, version);
        status = RESULT_OK;
    }
    VEXADeregisterCard(card);
    VEXACleanup();
    return status;
}

/* Registers the cards in order up to the first one refused (which is reported); returns how
 * many were registered. */
static int register_cards(const int *cards, int count) {
    int registered = 0;
    for (; registered < count; ++registered) {
        if (VEXARegisterCard(cards[registered]) == VEXA_REGISTER_REFUSED) {
            fprintf(stderr, "vexa_example: card %d could not be registered\n", cards[registered]);
            break;
        }
    }
    return registered;
}

static int view(int argc, char **argv) {
    const uint8_t *text = DEFAULT_TEXT;
    unsigned length = (unsigned)DEFAULT_TEXT_LENGTH;
    Item items[2 * VEXA_MAX_CARDS];
    int count = 0;
    int cards[VEXA_MAX_CARDS];
    int card_count = 0;

    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-t") == 0) {
            if (i + 1 >= argc) {
                usage();
                return RESULT_USAGE;
            }
            text = (const uint8_t *)argv[++i];
            length = (unsigned)strlen(argv[i]);
            if (length == 0 || length > VEXA_BLOCK_MAX_DATA) {
                fprintf(stderr, "vexa_example: the text must be 1 to %d bytes\n",
                        VEXA_BLOCK_MAX_DATA);
                return RESULT_USAGE;
            }
            continue;
        }
        if (count == (int)(sizeof items / sizeof items[0]) || !parse_item(argv[i], &items[count])) {
            fprintf(stderr, "vexa_example: '%s' is neither a card nor a pair of cards\n", argv[i]);
            usage();
            return RESULT_USAGE;
        }
        for (int end = 0; end < 3; ++end) {
            int card = end == 0 ? items[count].from : end == 1 ? items[count].to : items[count].tap;
            int known = card < 0;
            for (int k = 0; k < card_count && !known; ++k) {
                known = cards[k] == card;
            }
            if (!known) {
                cards[card_count++] = card;
            }
        }
        ++count;
    }
    if (count == 0) {
        usage();
        return RESULT_USAGE;
    }

    if (!set_up()) {
        return RESULT_NO_DRIVER;
    }
    int registered = register_cards(cards, card_count);
    int status = registered == card_count ? RESULT_OK : RESULT_NOT_REGISTERED;
    if (status == RESULT_OK) {
        for (int i = 0; i < count; ++i) {
            if (items[i].to >= 0) {
                int result = exchange(items[i].from, items[i].to, items[i].tap, text, length);
                status = status == RESULT_OK ? result : status;
            }
        }
        printf("Cards\n");
        for (int k = 0; k < card_count; ++k) {
            int result = show_card(cards[k]);
            status = status == RESULT_OK ? result : status;
        }
    }
    while (registered > 0) {
        VEXADeregisterCard(cards[--registered]);
    }
    VEXACleanup();
    return status;
}

static int multipoint(int argc, char **argv) {
    const uint8_t *text = DEFAULT_TEXT;
    unsigned length = (unsigned)DEFAULT_TEXT_LENGTH;
    int cards[MP_MAX_TRIBUTARIES + 1];
    int count = 0;
    for (int i = 0; i < argc; ++i) {
        const char *end = NULL;
        if (strcmp(argv[i], "-t") == 0 && i + 1 < argc && argv[i + 1][0] != '\0' &&
            strlen(argv[i + 1]) <= VEXA_BLOCK_MAX_DATA) {
            text = (const uint8_t *)argv[++i];
            length = (unsigned)strlen(argv[i]);
            continue;
        }
        int card = parse_card(argv[i], &end);
        int known = 0;
        for (int k = 0; k < count; ++k) {
            known = known || cards[k] == card;
        }
        if (card < 0 || *end != '\0' || known || count == MP_MAX_TRIBUTARIES + 1) {
            usage();
            return RESULT_USAGE;
        }
        cards[count++] = card;
    }
    if (count < 2) {
        usage();
        return RESULT_USAGE;
    }
    if (!set_up()) {
        return RESULT_NO_DRIVER;
    }
    int registered = register_cards(cards, count);
    int status = registered == count ? RESULT_OK : RESULT_NOT_REGISTERED;
    if (status == RESULT_OK) {
        status = run_multipoint(cards, count, text, length);
        printf("Cards\n");
        for (int k = 0; k < count; ++k) {
            int result = show_card(cards[k]);
            status = status == RESULT_OK ? result : status;
        }
    }
    while (registered > 0) {
        VEXADeregisterCard(cards[--registered]);
    }
    VEXACleanup();
    return status;
}

int main(int argc, char **argv) {
    if (argc >= 2 && strcmp(argv[1], "view") == 0) {
        return view(argc - 2, argv + 2);
    }
    if (argc >= 2 && strcmp(argv[1], "multipoint") == 0) {
        return multipoint(argc - 2, argv + 2);
    }
    if (argc > 2) {
        usage();
        return RESULT_USAGE;
    }
    int card = 0;
    if (argc == 2) {
        const char *end = NULL;
        card = parse_card(argv[1], &end);
        if (card < 0 || *end != '\0') {
            fprintf(stderr, "vexa_example: the card number must be 0 to %d\n",
                    VEXA_MAX_CARDS - 1);
            return RESULT_USAGE;
        }
    }
    return version_only(card);
}

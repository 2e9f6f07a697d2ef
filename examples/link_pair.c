/*
 * link_pair - a program of a user's own that drives a pair of cards joined by a line.
 *
 * Written only from the library's installed headers (vexa32mc.h and the command set in
 * vexa32mc_bsc.h); build it from an install prefix with
 *
 *     cc -std=c99 link_pair.c $(pkg-config --cflags --libs vexa32mc) -Wl,-rpath,$PREFIX/lib
 *
 * Usage: link_pair A B
 *
 * It registers cards A and B, reads both statistics records of each (OperationalStats and
 * BscErrorStats), opens both links, sends a transparent text from A to B and a normal text from
 * B to A, reads each at the other end, waits until both links are quiet, reads the records
 * again and prints every named counter of both records of both cards with its change. The
 * output's format is described in README.md beside this file.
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
#include <vexa32mc_bsc.h>

enum {
    RESULT_OK = 0,
    RESULT_USAGE = 1,
    RESULT_NO_DRIVER = 2,
    RESULT_NOT_REGISTERED = 3,
    RESULT_FIRMWARE = 4,
    RESULT_TEXT_LOST = 5
};

/* How long the program waits for a text to arrive and for a link to fall quiet. */
#define WAIT_MS 10000
#define POLL_MS 10

/* Transparent text may carry any byte, the line's own DLE and ETX, 0x00 and 0xFF included;
 * normal text carries printable characters only. */
static const uint8_t TRANSPARENT_TEXT[] = "transparent: DLE \x10 ETX \x03 NUL \x00 FF \xFF end";
static const uint8_t NORMAL_TEXT[] = "normal text from the second card";

/* The records of one card: OperationalStats and BscErrorStats counters. */
typedef struct Records {
    unsigned operational[VEXA_OPSTATS_COUNTERS];
    unsigned bsc_errors[VEXA_BSC_ERR_COUNTERS];
} Records;

static uint8_t block[VEXA_BLOCK_MAX_SIZE];

static uint8_t command(int card, uint8_t code, const uint8_t *data, unsigned length,
                       uint8_t flags) {
    memset(block, 0, VEXA_BLOCK_HEADER_SIZE);
    block[VEXA_BLOCK_COMMAND] = code;
    vexa_block_set_length(block, (uint16_t)length);
    block[VEXA_BLOCK_BSC_FLAGS] = flags;
    if (length > 0) {
        memcpy(vexa_block_data(block), data, length);
    }
    return VEXAControlSized(block, sizeof block, card);
}

static void report_failure(int card, uint8_t code, uint8_t result) {
    const char *name = vexa_command_name(code);
    fprintf(stderr, "link_pair: card %d: %s: return code 0x%02X\n", card,
            name ? name : VEXA_TEXT_UNKNOWN_COMMAND, result);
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

/* Sends a command again while the firmware answers `busy` (no text yet, transmit buffers
 * full), up to WAIT_MS; the last answer. */
static uint8_t command_waiting(int card, uint8_t code, const uint8_t *data, unsigned length,
                               uint8_t flags, uint8_t busy) {
    long deadline = now_ms() + WAIT_MS;
    for (;;) {
        uint8_t result = command(card, code, data, length, flags);
        if (result != busy || now_ms() > deadline) {
            return result;
        }
        sleep_ms(POLL_MS);
    }
}

static int read_records(int card, Records *records) {
    uint8_t result = command(card, VEXA_CMD_READ_OPERATIONAL_STATS, NULL, 0, 0);
    if (result != VEXA_BSC_RC_OK || vexa_block_length(block) < VEXA_OPSTATS_SIZE) {
        report_failure(card, VEXA_CMD_READ_OPERATIONAL_STATS, result);
        return 0;
    }
    for (unsigned i = 0; i < VEXA_OPSTATS_COUNTERS; ++i) {
        records->operational[i] = vexa_opstats_counter(vexa_block_data(block), i);
    }
    result = command(card, VEXA_CMD_READ_BSC_ERR_STATS, NULL, 0, 0);
    if (result != VEXA_BSC_RC_OK || vexa_block_length(block) < VEXA_BSC_ERR_SIZE) {
        report_failure(card, VEXA_CMD_READ_BSC_ERR_STATS, result);
        return 0;
    }
    for (unsigned i = 0; i < VEXA_BSC_ERR_COUNTERS; ++i) {
        records->bsc_errors[i] = vexa_bsc_err_counter(vexa_block_data(block), i);
    }
    return 1;
}

/* Waits until the link is open with the line free and nothing queued either way, so that the
 * last text's EOT has gone and arrived and the counters are final. */
static int wait_quiet(int card) {
    long deadline = now_ms() + WAIT_MS;
    for (;;) {
        uint8_t result = command(card, VEXA_CMD_LINK_STATUS, NULL, 0, 0);
        if (result != VEXA_BSC_RC_OK || vexa_block_length(block) < VEXA_LINK_STATUS_SIZE) {
            report_failure(card, VEXA_CMD_LINK_STATUS, result);
            return 0;
        }
        const uint8_t *status = vexa_block_data(block);
        if (status[VEXA_LINK_STATE] == 1 && status[VEXA_LINK_QUEUED_TX] == 0 &&
            status[VEXA_LINK_QUEUED_RX] == 0) {
            return 1;
        }
        if (now_ms() > deadline) {
            fprintf(stderr, "link_pair: card %d: the link did not fall quiet (state %u)\n", card,
                    status[VEXA_LINK_STATE]);
            return 0;
        }
        sleep_ms(POLL_MS);
    }
}

/* OPEN_LINK: 0 opened; a nonzero answer of the firmware means the link was open already. */
static const char *open_link(int card, int *status) {
    uint8_t result = command(card, VEXA_CMD_OPEN_LINK, NULL, 0, 0);
    if (result == VEXA_BSC_RC_OK) {
        return "opened";
    }
    if (result != VEXA_RC_TIMEOUT && result != VEXA_RC_NO_BLOCK) {
        return "open already";
    }
    report_failure(card, VEXA_CMD_OPEN_LINK, result);
    *status = RESULT_FIRMWARE;
    return "not opened";
}

/* One text from card `from` to card `to`: written with BSC_WRITE, read with BSC_READ, and
 * compared byte for byte with its transparency and its ETX end. */
static int send_text(int from, int to, const uint8_t *text, unsigned length, int transparent) {
    const char *kind = transparent ? "transparent" : "normal";
    uint8_t flags = transparent ? VEXA_BSC_FLAG_TRANSPARENT : 0;
    uint8_t result =
        command_waiting(from, VEXA_CMD_BSC_WRITE, text, length, flags, VEXA_BSC_RC_TX_BUFFERS_FULL);
    if (result != VEXA_BSC_RC_OK) {
        report_failure(from, VEXA_CMD_BSC_WRITE, result);
        return RESULT_FIRMWARE;
    }
    result = command_waiting(to, VEXA_CMD_BSC_READ, NULL, 0, 0, VEXA_BSC_RC_NO_TEXT);
    if (result != VEXA_BSC_RC_OK) {
        report_failure(to, VEXA_CMD_BSC_READ, result);
        printf("%s: card %d -> card %d, %u bytes sent, nothing received\n", kind, from, to, length);
        return RESULT_TEXT_LOST;
    }
    unsigned got = vexa_block_length(block);
    uint8_t got_flags = block[VEXA_BLOCK_BSC_FLAGS];
    int intact = got == length && memcmp(vexa_block_data(block), text, length) == 0 &&
                 (got_flags & VEXA_BSC_FLAG_TRANSPARENT) == flags &&
                 (got_flags & (VEXA_BSC_FLAG_ETB | VEXA_BSC_FLAG_ITB)) == 0;
    printf("%s: card %d -> card %d, %u bytes sent, %u bytes received %s: %s\n", kind, from, to,
           length, got, (got_flags & VEXA_BSC_FLAG_TRANSPARENT) ? "transparent" : "normal",
           intact ? "intact" : "DIFFERENT");
    return intact ? RESULT_OK : RESULT_TEXT_LOST;
}

/* ---- Printing the counters ----------------------------------------------------------- */

static void print_counter(const char *group, const char *label, unsigned before, unsigned after) {
    char name[96];
    snprintf(name, sizeof name, "%s%s", group, label);
    printf("  %-56s %5u (%+ld)\n", name, after, (long)after - (long)before);
}

/* The frame-type counters carry the same label in the sent and the received group; the group
 * goes in front of the label so that every printed name is unique. */
static const char *operational_group(unsigned index) {
    if (index < VEXA_OPSTATS_FIRST_SENT || index >= VEXA_OPSTATS_TOTAL_POLLS) {
        return "";
    }
    if (index < VEXA_OPSTATS_FIRST_CAM_SENT) {
        return "Frames sent ";
    }
    if (index < VEXA_OPSTATS_FIRST_RECEIVED) {
        return "CAM frames sent ";
    }
    return index < VEXA_OPSTATS_FIRST_CAM_RECEIVED ? "Frames received " : "CAM frames received ";
}

static void print_records(int card, const Records *before, const Records *after) {
    printf("OperationalStats of card %d\n", card);
    for (unsigned i = 0; i < VEXA_OPSTATS_COUNTERS; ++i) {
        print_counter(operational_group(i), vexa_opstats_label(i), before->operational[i],
                      after->operational[i]);
    }
    printf("BscErrorStats of card %d\n", card);
    for (unsigned i = 0; i < VEXA_BSC_ERR_COUNTERS; ++i) {
        print_counter("", vexa_bsc_err_label(i), before->bsc_errors[i], after->bsc_errors[i]);
    }
}

/* ---- main ------------------------------------------------------------------------------ */

static int parse_card(const char *text) {
    char *stop = NULL;
    long value = strtol(text, &stop, 10);
    return (stop == text || *stop != '\0' || value < 0 || value >= VEXA_MAX_CARDS) ? -1
                                                                                   : (int)value;
}

static int run(const int cards[2]) {
    static Records before[2];
    static Records after[2];
    int status = RESULT_OK;
    for (int i = 0; i < 2; ++i) {
        if (!read_records(cards[i], &before[i])) {
            return RESULT_FIRMWARE;
        }
    }
    const char *opened[2];
    for (int i = 0; i < 2; ++i) {
        opened[i] = open_link(cards[i], &status);
    }
    printf("open: card %d %s, card %d %s\n", cards[0], opened[0], cards[1], opened[1]);
    if (status != RESULT_OK) {
        return status;
    }
    /* Each text waits for both links to fall quiet before the next goes the other way, so
     * the two cards never bid for the line at the same time. */
    int sent = send_text(cards[0], cards[1], TRANSPARENT_TEXT, sizeof TRANSPARENT_TEXT - 1, 1);
    if (sent != RESULT_OK || !wait_quiet(cards[0]) || !wait_quiet(cards[1])) {
        return sent != RESULT_OK ? sent : RESULT_FIRMWARE;
    }
    sent = send_text(cards[1], cards[0], NORMAL_TEXT, sizeof NORMAL_TEXT - 1, 0);
    if (sent != RESULT_OK || !wait_quiet(cards[0]) || !wait_quiet(cards[1])) {
        return sent != RESULT_OK ? sent : RESULT_FIRMWARE;
    }
    for (int i = 0; i < 2; ++i) {
        if (!read_records(cards[i], &after[i])) {
            return RESULT_FIRMWARE;
        }
    }
    for (int i = 0; i < 2; ++i) {
        print_records(cards[i], &before[i], &after[i]);
    }
    return RESULT_OK;
}

int main(int argc, char **argv) {
    int cards[2];
    if (argc != 3 || (cards[0] = parse_card(argv[1])) < 0 || (cards[1] = parse_card(argv[2])) < 0 ||
        cards[0] == cards[1]) {
        fprintf(stderr, "usage: link_pair A B   (two different cards, 0 to %d)\n",
                VEXA_MAX_CARDS - 1);
        return RESULT_USAGE;
    }
    if (VEXASetup() == VEXA_SETUP_FAILED) {
        fprintf(stderr, "link_pair: the driver could not be opened\n");
        return RESULT_NO_DRIVER;
    }
    int registered = 0;
    int status = RESULT_OK;
    for (; registered < 2; ++registered) {
        if (VEXARegisterCard(cards[registered]) == VEXA_REGISTER_REFUSED) {
            fprintf(stderr, "link_pair: card %d could not be registered\n", cards[registered]);
            status = RESULT_NOT_REGISTERED;
            break;
        }
    }
    if (status == RESULT_OK) {
        status = run(cards);
    }
    while (registered > 0) {
        VEXADeregisterCard(cards[--registered]);
    }
    VEXACleanup();
    return status;
}

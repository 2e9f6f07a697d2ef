/*
 * bsc_text - moves one text through a card, for the cross-process tests of lines that leave
 * the machine. Written over the library's public headers only.
 *
 *   bsc_text CARD open                    OPEN_LINK (a link open already is fine)
 *   bsc_text CARD write normal|transparent HEX
 *                                          BSC_WRITE of the bytes HEX spells, as one ETX block
 *   bsc_text CARD read                    BSC_READ, waiting up to 20 s for a text; prints
 *                                          "normal HEX" or "transparent HEX"
 *
 * Exit status: 0 done; 1 bad arguments; 2 no driver or card; 3 the firmware refused or no
 * text came.
 */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vexa32mc.h>
#include <vexa32mc_bsc.h>

#define WAIT_MS 20000L
#define POLL_MS 10L

static uint8_t block[VEXA_BLOCK_MAX_SIZE];

static long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long)t.tv_sec * 1000 + t.tv_nsec / 1000000L;
}

static void sleep_ms(long ms) {
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

/* The command, sent again while the firmware answers `busy`, up to WAIT_MS. */
static uint8_t command(int card, uint8_t code, const uint8_t *data, unsigned length, uint8_t flags,
                       uint8_t busy) {
    long deadline = now_ms() + WAIT_MS;
    for (;;) {
        memset(block, 0, VEXA_BLOCK_HEADER_SIZE);
        block[VEXA_BLOCK_COMMAND] = code;
        vexa_block_set_length(block, (uint16_t)length);
        block[VEXA_BLOCK_BSC_FLAGS] = flags;
        if (length > 0) {
            memcpy(vexa_block_data(block), data, length);
        }
        uint8_t result = VEXAControlSized(block, sizeof block, card);
        if (result != busy || now_ms() > deadline) {
            return result;
        }
        sleep_ms(POLL_MS);
    }
}

static int parse_hex(const char *text, uint8_t *out, unsigned *length) {
    size_t n = strlen(text);
    if (n % 2 != 0 || n / 2 > VEXA_BLOCK_MAX_SIZE - VEXA_BLOCK_HEADER_SIZE) {
        return 0;
    }
    for (size_t i = 0; i < n; i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char *end = NULL;
        out[i / 2] = (uint8_t)strtoul(pair, &end, 16);
        if (*end != '\0') {
            return 0;
        }
    }
    *length = (unsigned)(n / 2);
    return 1;
}

static int run(int card, int argc, char **argv) {
    static uint8_t text[VEXA_BLOCK_MAX_SIZE];
    unsigned length = 0;
    if (strcmp(argv[2], "open") == 0 && argc == 3) {
        uint8_t result = command(card, VEXA_CMD_OPEN_LINK, NULL, 0, 0, 0xFF);
        return result == VEXA_RC_TIMEOUT || result == VEXA_RC_NO_BLOCK ? 3 : 0;
    }
    if (strcmp(argv[2], "write") == 0 && argc == 5 && parse_hex(argv[4], text, &length)) {
        uint8_t flags = strcmp(argv[3], "transparent") == 0 ? VEXA_BSC_FLAG_TRANSPARENT : 0;
        uint8_t result =
            command(card, VEXA_CMD_BSC_WRITE, text, length, flags, VEXA_BSC_RC_TX_BUFFERS_FULL);
        if (result != VEXA_BSC_RC_OK) {
            fprintf(stderr, "bsc_text: BSC_WRITE: return code 0x%02X\n", result);
            return 3;
        }
        return 0;
    }
    if (strcmp(argv[2], "read") == 0 && argc == 3) {
        uint8_t result = command(card, VEXA_CMD_BSC_READ, NULL, 0, 0, VEXA_BSC_RC_NO_TEXT);
        if (result != VEXA_BSC_RC_OK) {
            fprintf(stderr, "bsc_text: BSC_READ: return code 0x%02X\n", result);
            return 3;
        }
        printf("%s ", (block[VEXA_BLOCK_BSC_FLAGS] & VEXA_BSC_FLAG_TRANSPARENT) ? "transparent"
                                                                                : "normal");
        for (unsigned i = 0; i < vexa_block_length(block); ++i) {
            printf("%02X", vexa_block_data(block)[i]);
        }
        printf("\n");
        return 0;
    }
    return 1;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bsc_text CARD open | write normal|transparent HEX | read\n");
        return 1;
    }
    int card = atoi(argv[1]);
    if (VEXASetup() == VEXA_SETUP_FAILED) {
        fprintf(stderr, "bsc_text: the driver could not be opened\n");
        return 2;
    }
    if (VEXARegisterCard(card) == VEXA_REGISTER_REFUSED) {
        fprintf(stderr, "bsc_text: card %d could not be registered\n", card);
        VEXACleanup();
        return 2;
    }
    int status = run(card, argc, argv);
    if (status == 1) {
        fprintf(stderr, "usage: bsc_text CARD open | write normal|transparent HEX | read\n");
    }
    VEXADeregisterCard(card);
    VEXACleanup();
    return status;
}

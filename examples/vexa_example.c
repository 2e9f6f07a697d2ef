/*
 * vexa_example - a program of a user's own on the KOVA API library.
 *
 * Asks a card's BSC V2 firmware for its code version: set up the library, register the card,
 * hand one command block to the mailbox, show the answer, deregister and clean up. It uses
 * only the public header; build it with
 *
 *     cc vexa_example.c $(pkg-config --cflags --libs vexa32mc) -o vexa_example
 *
 * Usage: vexa_example [card]   (card 0 to 15, default 0)
 * Exit status: 0 answered, 1 bad argument, 2 no driver, 3 card not registered, 4 the firmware
 * did not answer with return code 0.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vexa32mc.h>

/* The firmware's command that returns its version text. */
#define READ_CODE_VERSION 0x12

static uint8_t block[VEXA_BLOCK_MAX_SIZE];

int main(int argc, char **argv) {
    int card = 0;
    if (argc > 2) {
        fprintf(stderr, "usage: vexa_example [card]\n");
        return 1;
    }
    if (argc == 2) {
        char *end = NULL;
        long value = strtol(argv[1], &end, 10);
        if (end == argv[1] || *end != '\0' || value < 0 || value >= VEXA_MAX_CARDS) {
            fprintf(stderr, "vexa_example: the card number must be 0 to %d\n", VEXA_MAX_CARDS - 1);
            return 1;
        }
        card = (int)value;
    }

    if (VEXASetup() == VEXA_SETUP_FAILED) {
        fprintf(stderr, "vexa_example: the driver could not be opened\n");
        return 2;
    }
    if (VEXARegisterCard(card) == VEXA_REGISTER_REFUSED) {
        fprintf(stderr, "vexa_example: card %d could not be registered\n", card);
        VEXACleanup();
        return 3;
    }

    memset(block, 0, sizeof block);
    block[VEXA_BLOCK_COMMAND] = READ_CODE_VERSION;
    uint8_t code = VEXAControl(block, card);
    int status = 0;
    if (code == 0) {
        unsigned length = (unsigned)block[VEXA_BLOCK_LENGTH] |
                          ((unsigned)block[VEXA_BLOCK_LENGTH + 1] << 8);
        printf("Card %d code version: %.*s\n", card, (int)length,
               (const char *)&block[VEXA_BLOCK_DATA]);
    } else {
        printf("Card %d: return code 0x%02X%s\n", card, code,
               code == VEXA_RC_TIMEOUT ? " (the card did not answer in time)" : "");
        status = 4;
    }

    VEXADeregisterCard(card);
    VEXACleanup();
    return status;
}

/*
 * hasp_host - a HASP multileaving host on a card whose line goes to a remote job entry
 * station, for instance over a line end that is a TCP connection (see examples/README.md).
 *
 * Written only from the library's installed headers (vexa32mc.h and vexa32mc_bsc.h). It runs
 * as one loop over BSC_READ and BSC_WRITE: the card's firmware does the BSC line protocol
 * (bids, acknowledgements, repeats), this program the HASP blocks inside the text.
 *
 * Usage: hasp_host [-c CARD] [-j JOBFILE] [-p PRINTFILE] [-n JOBS]
 *   -c CARD       the card (0 by default)
 *   -j JOBFILE    where the card images of each job go, one line a card, trailing blanks
 *                 removed (job.txt by default; each job replaces the file)
 *   -p PRINTFILE  the lines sent back on the station's printer after each job (a built-in
 *                 banner naming the station and the job's card count by default)
 *   -n JOBS       stop after this many jobs (0, the default, serves until killed)
 *
 * What it does, block by block (every block transparent, in EBCDIC):
 *   station: the SIGNON card          host: notes the station's name
 *   station: request to send, reader  host: permission to send, reader
 *   station: card records, end of file
 *                                     host: writes the job file, then asks permission to
 *                                     send on the station's printer
 *   station: permission, printer      host: the print lines, end of file
 *
 * Exit status: 0 done; 1 bad arguments; 2 no driver or card; 3 the firmware refused a
 * command; 4 a file could not be read or written.
 */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vexa32mc.h>
#include <vexa32mc_bsc.h>

/* ---- HASP block layout -------------------------------------------------------------------
 * BCB FCS1 FCS2, then records, then RCB 0x00.
 *   BCB   0x80 | block sequence (0..15)
 *   FCS   function control: 0x8F 0xCF, every stream of the station may go on
 *   record  RCB SRCB, then string control bytes (SCB) and their characters, then SCB 0x00
 *   RCB   0x80 | stream << 4 | type: type 1 print, 2 punch, 3 reader; 0x90 request to send
 *         (SRCB: the RCB asked for), 0xA0 permission to send (SRCB: the RCB allowed),
 *         0xF0 sign-on (SRCB 0xC1; an 80-character card follows uncompressed)
 *   SRCB  print: 0x80 | lines to space after (0..3); reader and punch: 0x80
 *   SCB   0xC0 | n: n characters follow (n 1..63); 0xA0 | n: n blanks; 0x80 | n, c: the
 *         character c n times; 0x00 ends the record
 * A record with no SCB before its 0x00 ends the stream's file. */
#define HASP_BCB 0x80
#define HASP_FCS1 0x8F
#define HASP_FCS2 0xCF
#define HASP_RCB_END 0x00
#define HASP_RCB_REQUEST 0x90
#define HASP_RCB_PERMISSION 0xA0
#define HASP_RCB_SIGNON 0xF0
#define HASP_SRCB_SIGNON 0xC1
#define HASP_RCB_PRINT1 0x91
#define HASP_RCB_READER1 0x93
#define HASP_SRCB_PLAIN 0x80
#define HASP_SRCB_SPACE1 0x81
#define HASP_SCB_END 0x00
#define CARD_COLUMNS 80
#define PRINT_COLUMNS 132

#define POLL_MS 10L

enum { EXIT_OK = 0, EXIT_USAGE = 1, EXIT_NO_CARD = 2, EXIT_FIRMWARE = 3, EXIT_FILE = 4 };

static uint8_t block[VEXA_BLOCK_MAX_SIZE];
static int card = 0;
static unsigned host_sequence = 0;

/* ---- EBCDIC --------------------------------------------------------------------------------
 * The printable ASCII characters in EBCDIC (code page 037); every other byte reads as '?'. */
static const char ascii_printable[] =
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
static const uint8_t ebcdic_printable[] = {
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1};

static uint8_t to_ebcdic(char c) {
    const char *at = strchr(ascii_printable, c);
    return (at != NULL && c != '\0') ? ebcdic_printable[at - ascii_printable] : 0x6F; /* '?' */
}

static char to_ascii(uint8_t e) {
    for (size_t i = 0; i < sizeof ebcdic_printable; ++i) {
        if (ebcdic_printable[i] == e) {
            return ascii_printable[i];
        }
    }
    return '?';
}

/* ---- The card ------------------------------------------------------------------------------ */

static void sleep_ms(long ms) {
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

static uint8_t command(uint8_t code, const uint8_t *data, unsigned length, uint8_t flags) {
    memset(block, 0, VEXA_BLOCK_HEADER_SIZE);
    block[VEXA_BLOCK_COMMAND] = code;
    vexa_block_set_length(block, (uint16_t)length);
    block[VEXA_BLOCK_BSC_FLAGS] = flags;
    if (length > 0) {
        memcpy(vexa_block_data(block), data, length);
    }
    return VEXAControlSized(block, sizeof block, card);
}

/* The next text block from the station; 0 when the firmware fails. */
static unsigned read_block(uint8_t *out) {
    for (;;) {
        uint8_t result = command(VEXA_CMD_BSC_READ, NULL, 0, 0);
        if (result == VEXA_BSC_RC_OK) {
            unsigned length = vexa_block_length(block);
            memcpy(out, vexa_block_data(block), length);
            return length;
        }
        if (result != VEXA_BSC_RC_NO_TEXT) {
            fprintf(stderr, "hasp_host: BSC_READ: return code 0x%02X\n", result);
            return 0;
        }
        sleep_ms(POLL_MS);
    }
}

static int write_block(const uint8_t *data, unsigned length) {
    for (;;) {
        uint8_t result = command(VEXA_CMD_BSC_WRITE, data, length, VEXA_BSC_FLAG_TRANSPARENT);
        if (result == VEXA_BSC_RC_OK) {
            return 1;
        }
        if (result != VEXA_BSC_RC_TX_BUFFERS_FULL) {
            fprintf(stderr, "hasp_host: BSC_WRITE: return code 0x%02X\n", result);
            return 0;
        }
        sleep_ms(POLL_MS);
    }
}

/* ---- Building blocks ----------------------------------------------------------------------- */

typedef struct Out {
    uint8_t bytes[VEXA_BLOCK_MAX_SIZE - VEXA_BLOCK_HEADER_SIZE];
    unsigned length;
} Out;

static void begin_block(Out *out) {
    out->length = 0;
    out->bytes[out->length++] = (uint8_t)(HASP_BCB | (host_sequence++ & 0x0F));
    out->bytes[out->length++] = HASP_FCS1;
    out->bytes[out->length++] = HASP_FCS2;
}

static int end_block(Out *out) {
    out->bytes[out->length++] = HASP_RCB_END;
    return write_block(out->bytes, out->length);
}

static void control_record(Out *out, uint8_t rcb, uint8_t srcb) {
    out->bytes[out->length++] = rcb;
    out->bytes[out->length++] = srcb;
    out->bytes[out->length++] = HASP_SCB_END;
}

/* A record of text, blanks runs compressed, other characters in strings of up to 63. */
static void text_record(Out *out, uint8_t rcb, uint8_t srcb, const char *text) {
    size_t n = strlen(text);
    out->bytes[out->length++] = rcb;
    out->bytes[out->length++] = srcb;
    if (n == 0) {
        /* An empty line is one blank: a record without strings would end the file. */
        out->bytes[out->length++] = 0xA1;
    }
    size_t i = 0;
    while (i < n) {
        size_t run = 0;
        while (i + run < n && text[i + run] == ' ' && run < 31) {
            ++run;
        }
        if (run >= 2) {
            out->bytes[out->length++] = (uint8_t)(0xA0 | run);
            i += run;
            continue;
        }
        size_t start = i;
        while (i < n && i - start < 63 && !(text[i] == ' ' && i + 1 < n && text[i + 1] == ' ')) {
            ++i;
        }
        out->bytes[out->length++] = (uint8_t)(0xC0 | (i - start));
        for (size_t k = start; k < i; ++k) {
            out->bytes[out->length++] = to_ebcdic(text[k]);
        }
    }
    out->bytes[out->length++] = HASP_SCB_END;
}

/* ---- Reading blocks ------------------------------------------------------------------------ */

typedef struct Record {
    uint8_t rcb;
    uint8_t srcb;
    char text[PRINT_COLUMNS + 1]; /* decompressed, in ASCII */
    size_t length;
    int end_of_file; /* no string before the record's end */
} Record;

/* The record at *at in a block of `length` bytes; 0 at the block's end or on a fault. */
static int next_record(const uint8_t *data, unsigned length, unsigned *at, Record *record) {
    if (*at >= length || data[*at] == HASP_RCB_END || *at + 1 >= length) {
        return 0;
    }
    record->rcb = data[(*at)++];
    record->srcb = data[(*at)++];
    record->length = 0;
    record->end_of_file = 0;
    if (record->rcb == HASP_RCB_SIGNON) {
        for (unsigned i = 0; i < CARD_COLUMNS && *at < length; ++i) {
            record->text[record->length++] = to_ascii(data[(*at)++]);
        }
        record->text[record->length] = '\0';
        return 1;
    }
    int strings = 0;
    while (*at < length) {
        uint8_t scb = data[(*at)++];
        if (scb == HASP_SCB_END) {
            record->text[record->length] = '\0';
            record->end_of_file = strings == 0 && record->rcb != HASP_RCB_REQUEST &&
                                  record->rcb != HASP_RCB_PERMISSION;
            return 1;
        }
        ++strings;
        unsigned count = scb & 0x1F;
        if ((scb & 0xC0) == 0xC0) {
            count = scb & 0x3F;
            for (unsigned i = 0; i < count && *at < length; ++i) {
                if (record->length < PRINT_COLUMNS) {
                    record->text[record->length++] = to_ascii(data[*at]);
                }
                ++*at;
            }
        } else if ((scb & 0xE0) == 0xA0 || (scb & 0xE0) == 0x80) {
            char c = ' ';
            if ((scb & 0xE0) == 0x80 && *at < length) {
                c = to_ascii(data[(*at)++]);
            }
            for (unsigned i = 0; i < count && record->length < PRINT_COLUMNS; ++i) {
                record->text[record->length++] = c;
            }
        } else {
            return 0; /* not a string control byte */
        }
    }
    return 0;
}

/* ---- The host ------------------------------------------------------------------------------ */

typedef struct Host {
    const char *job_file;
    const char *print_file;
    char station[9];
    FILE *job;
    unsigned cards;
    int reader_open;
    int print_asked;
} Host;

static int send_print(Host *host) {
    Out out;
    begin_block(&out);
    char line[PRINT_COLUMNS + 2];
    if (host->print_file != NULL) {
        FILE *in = fopen(host->print_file, "r");
        if (in == NULL) {
            perror(host->print_file);
            return EXIT_FILE;
        }
        while (fgets(line, sizeof line, in) != NULL) {
            line[strcspn(line, "\r\n")] = '\0';
            if (out.length + 2 * strlen(line) + 8 > sizeof out.bytes) {
                if (!end_block(&out)) {
                    fclose(in);
                    return EXIT_FIRMWARE;
                }
                begin_block(&out);
            }
            text_record(&out, HASP_RCB_PRINT1, HASP_SRCB_SPACE1, line);
        }
        fclose(in);
    } else {
        snprintf(line, sizeof line, "KOVA HASP HOST  JOB RECEIVED FROM %s", host->station);
        text_record(&out, HASP_RCB_PRINT1, HASP_SRCB_SPACE1, line);
        snprintf(line, sizeof line, "%u CARDS READ", host->cards);
        text_record(&out, HASP_RCB_PRINT1, HASP_SRCB_SPACE1, line);
        text_record(&out, HASP_RCB_PRINT1, HASP_SRCB_SPACE1, "END OF JOB");
    }
    control_record(&out, HASP_RCB_PRINT1, HASP_SRCB_PLAIN); /* end of file */
    return end_block(&out) ? EXIT_OK : EXIT_FIRMWARE;
}

/* Handles one record; sets *job_done when a job's file is complete and its print has gone. */
static int handle(Host *host, const Record *r, int *job_done) {
    Out out;
    if (r->rcb == HASP_RCB_SIGNON && r->srcb == HASP_SRCB_SIGNON) {
        /* The card starts with the SIGNON command; the station's name is in columns 16-23. */
        const char *name = r->length > 15 ? r->text + 15 : "";
        size_t n = strcspn(name, " ");
        if (n > 8) {
            n = 8;
        }
        memcpy(host->station, name, n);
        host->station[n] = '\0';
        printf("signon: %s\n", strncmp(r->text, "/*SIGNON", 8) == 0 ? host->station : "refused");
        fflush(stdout);
        return EXIT_OK;
    }
    if (r->rcb == HASP_RCB_REQUEST && r->srcb == HASP_RCB_READER1) {
        begin_block(&out);
        control_record(&out, HASP_RCB_PERMISSION, HASP_RCB_READER1);
        return end_block(&out) ? EXIT_OK : EXIT_FIRMWARE;
    }
    if (r->rcb == HASP_RCB_PERMISSION && r->srcb == HASP_RCB_PRINT1) {
        int status = send_print(host);
        *job_done = status == EXIT_OK;
        return status;
    }
    if (r->rcb == HASP_RCB_READER1) {
        if (!host->reader_open) {
            host->job = fopen(host->job_file, "w");
            if (host->job == NULL) {
                perror(host->job_file);
                return EXIT_FILE;
            }
            host->reader_open = 1;
            host->cards = 0;
        }
        if (!r->end_of_file) {
            size_t n = r->length;
            while (n > 0 && r->text[n - 1] == ' ') {
                --n;
            }
            fprintf(host->job, "%.*s\n", (int)n, r->text);
            ++host->cards;
            return EXIT_OK;
        }
        fclose(host->job);
        host->job = NULL;
        host->reader_open = 0;
        printf("job: %u cards in %s\n", host->cards, host->job_file);
        fflush(stdout);
        begin_block(&out);
        control_record(&out, HASP_RCB_REQUEST, HASP_RCB_PRINT1);
        return end_block(&out) ? EXIT_OK : EXIT_FIRMWARE;
    }
    return EXIT_OK; /* streams this host does not serve */
}

static int serve(Host *host, unsigned jobs) {
    static uint8_t data[VEXA_BLOCK_MAX_SIZE];
    unsigned done = 0;
    while (jobs == 0 || done < jobs) {
        unsigned length = read_block(data);
        if (length == 0) {
            return EXIT_FIRMWARE;
        }
        if (length < 3 || (data[0] & 0x80) == 0) {
            fprintf(stderr, "hasp_host: a block without block control byte, ignored\n");
            continue;
        }
        unsigned at = 3;
        Record r;
        while (next_record(data, length, &at, &r)) {
            int job_done = 0;
            int status = handle(host, &r, &job_done);
            if (status != EXIT_OK) {
                return status;
            }
            done += job_done ? 1 : 0;
        }
    }
    return EXIT_OK;
}

int main(int argc, char **argv) {
    Host host = {"job.txt", NULL, "", NULL, 0, 0, 0};
    unsigned jobs = 0;
    /* Options come in pairs: the option, then its value. */
    for (int i = 1; i < argc; i += 2) {
        const char *value = i + 1 < argc ? argv[i + 1] : NULL;
        if (value != NULL && strcmp(argv[i], "-c") == 0) {
            card = atoi(value);
        } else if (value != NULL && strcmp(argv[i], "-j") == 0) {
            host.job_file = value;
        } else if (value != NULL && strcmp(argv[i], "-p") == 0) {
            host.print_file = value;
        } else if (value != NULL && strcmp(argv[i], "-n") == 0) {
            jobs = (unsigned)atoi(value);
        } else {
            fprintf(stderr, "usage: hasp_host [-c CARD] [-j JOBFILE] [-p PRINTFILE] [-n JOBS]\n");
            return EXIT_USAGE;
        }
    }
    if (VEXASetup() == VEXA_SETUP_FAILED) {
        fprintf(stderr, "hasp_host: the driver could not be opened\n");
        return EXIT_NO_CARD;
    }
    if (VEXARegisterCard(card) == VEXA_REGISTER_REFUSED) {
        fprintf(stderr, "hasp_host: card %d could not be registered\n", card);
        VEXACleanup();
        return EXIT_NO_CARD;
    }
    uint8_t opened = command(VEXA_CMD_OPEN_LINK, NULL, 0, 0);
    int status = opened == VEXA_RC_TIMEOUT || opened == VEXA_RC_NO_BLOCK ? EXIT_FIRMWARE
                                                                         : serve(&host, jobs);
    if (host.job != NULL) {
        fclose(host.job);
    }
    VEXADeregisterCard(card);
    VEXACleanup();
    return status;
}

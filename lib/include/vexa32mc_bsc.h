/*
 * vexa32mc_bsc.h - the mailbox command block and the BSC V2 firmware's command set, as an
 * application of the API library uses them with VEXAControl: command codes, the block's
 * header positions and size, the bsc_flags bits, return codes, the reply records as byte
 * offsets with small accessors, and the texts under which the system's own tools show them.
 *
 * This header is the one definition of these values: the system's own tools, its simulated
 * firmware and the library are built from it. It needs nothing but <stddef.h> and
 * <stdint.h>, compiles as C (C99 or later) and as C++, and is included by vexa32mc.h.
 *
 * Every record is read from the data area of a reply (block byte VEXA_BLOCK_DATA onward)
 * whose return_code is 0. Multi-byte fields are little-endian and packed without gaps: read
 * them with the accessors below, never by casting the bytes to a structure.
 */
#ifndef VEXA32MC_BSC_H
#define VEXA32MC_BSC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Mailbox in card memory ----------------------------------------------------------- */

#define VEXA_MAILBOX_FLAG 0xF000u  /* 1: command handed over; the firmware writes 0 */
#define VEXA_MAILBOX_BLOCK 0xF001u /* the command block header */
#define VEXA_MAILBOX_DATA 0xF010u  /* the command block data */

/* ---- Command block: a 15-byte header and at most 4000 data bytes ---------------------- */
/* Byte positions of the header fields; 16-bit fields are little-endian. */

#define VEXA_BLOCK_COMMAND 0          /* u8  command code (VEXA_CMD_...) */
#define VEXA_BLOCK_LENGTH 1           /* u16 data bytes sent; replaced by the reply's count */
#define VEXA_BLOCK_RETURN_CODE 3      /* u8  0 = carried out; else firmware or library code */
#define VEXA_BLOCK_BSC_FLAGS 4        /* u8  BSC text flags (VEXA_BSC_FLAG_...) */
#define VEXA_BLOCK_RESERVED5 5        /* u16 not set or read by the system's programs */
#define VEXA_BLOCK_NOTIFY 7           /* u16 firmware notification word, every reply */
#define VEXA_BLOCK_STATION 9          /* u8  station: in for BSC_READ/WRITE, out for ADD */
#define VEXA_BLOCK_POLL_ADDRESS 10    /* u8  in for ADD_STATION */
#define VEXA_BLOCK_SELECT_ADDRESS 11  /* u8  in for ADD_STATION */
#define VEXA_BLOCK_DEVICE_ADDRESS 12  /* u8  in for ADD_STATION */
#define VEXA_BLOCK_NOTIFY_EXTENDED 13 /* u8  extension byte of notify, every reply */
#define VEXA_BLOCK_RESERVED14 14      /* u8  not set or read by the system's programs */
#define VEXA_BLOCK_DATA 15            /* first data byte */

#define VEXA_BLOCK_HEADER_SIZE 15
#define VEXA_BLOCK_MAX_DATA 4000
#define VEXA_BLOCK_MAX_SIZE 4015 /* a whole block: what VEXAControl may read and write */

/* Return codes the library itself writes into return_code and returns from VEXAControl:
 * nothing of the reply is copied, the caller's block keeps its bytes but for return_code. */
#define VEXA_RC_TOO_LONG 3 /* a length above what the block holds (sent or replied) */
#define VEXA_RC_TIMEOUT 10 /* mutex or firmware did not answer in time, or the driver failed */
/* Results of VEXAControl and VEXAControlSized that are not written into the block. The
 * firmware's own codes are small numbers; these take the top of the byte's range. */
#define VEXA_RC_REPLY_TRUNCATED 0xFD /* VEXAControlSized: the reply was longer than the block;
                                      * the header (the firmware's return_code and the reply's
                                      * whole length) and the data that fit were copied */
#define VEXA_RC_NO_BLOCK 0xFE        /* NULL block, or one shorter than the 15-byte header:
                                      * nothing was sent and nothing written */

/* ---- Command codes (one byte in VEXA_BLOCK_COMMAND) ------------------------------------ */

#define VEXA_CMD_BSC_READ 0x00                /* in: station; out: text, bsc_flags */
#define VEXA_CMD_BSC_WRITE 0x01               /* in: text, station, bsc_flags */
#define VEXA_CMD_OPEN_LINK 0x02               /* nonzero reply: the link was open already */
#define VEXA_CMD_CLOSE_LINK 0x03              /* nonzero reply: the link was closed already */
#define VEXA_CMD_CAM_WRITE 0x04
#define VEXA_CMD_CAM_READ 0x05
#define VEXA_CMD_LINK_STATUS 0x06             /* out: LinkStatus */
#define VEXA_CMD_READ_OPERATIONAL_STATS 0x07  /* out: OperationalStats */
#define VEXA_CMD_FLUSH_OPERATIONAL_STATS 0x08 /* resets them */
#define VEXA_CMD_READ_COMMS_ERR_STATS 0x09    /* out: CommsErrorStats, length counters */
#define VEXA_CMD_FLUSH_COMMS_ERR_STATS 0x0A
#define VEXA_CMD_READ_BSC_ERR_STATS 0x0B      /* out: BscErrorStats */
#define VEXA_CMD_FLUSH_BSC_ERR_STATS 0x0C
#define VEXA_CMD_FLUSH_BSC_TEXT_BUFFERS 0x0D
#define VEXA_CMD_SET_CONFIGURATION 0x0E
#define VEXA_CMD_READ_CONFIGURATION 0x0F
#define VEXA_CMD_SET_MODEM_STATUS 0x10        /* in: length 1, data[0] = ModemControl bits */
#define VEXA_CMD_READ_MODEM_STATUS 0x11       /* out: data[0] = ModemStatus bits */
#define VEXA_CMD_READ_CODE_VERSION 0x12       /* out: length bytes of text, no terminator */
/* Codes 0x13 to 0x1F are unassigned. */
#define VEXA_CMD_ADD_STATION 0x20 /* in: poll/select/device address, length 3 data 00 00 80 */
#define VEXA_CMD_DELETE_STATION 0x21
#define VEXA_CMD_DELETE_ALL_STATIONS 0x22
#define VEXA_CMD_LIST_STATIONS 0x23           /* out: length / 10 StationEntry records */
#define VEXA_CMD_SET_GEN_SPEC_POLL 0x24
#define VEXA_CMD_SET_STATION_STATUS 0x25
#define VEXA_CMD_LAST_NAMED 0x25 /* the highest code the trace has a name for */

/* The command trace's names, one per code 0x00 to 0x25 (an array initializer). The unassigned
 * codes are named by the code itself in lower-case hexadecimal. */
#define VEXA_CMD_NAME_COUNT 38
#define VEXA_CMD_NAMES                                                                        \
    "BSC_READ", "BSC_WRITE", "OPEN_LINK", "CLOSE_LINK", "CAM_WRITE", "CAM_READ",              \
        "LINK_STATUS", "READ_OPERATIONAL_STATS", "FLUSH_OPERATIONAL_STATS",                   \
        "READ_COMMS_ERR_STATS", "FLUSH_COMMS_ERR_STATS", "READ_BSC_ERR_STATS",                \
        "FLUSH_BSC_ERR_STATS", "FLUSH_BSC_TEXT_BUFFERS", "SET_CONFIGURATION",                 \
        "READ_CONFIGURATION", "SET_MODEM_STATUS", "READ_MODEM_STATUS", "READ_CODE_VERSION",   \
        "0x13", "0x14", "0x15", "0x16", "0x17", "0x18", "0x19", "0x1a", "0x1b", "0x1c",       \
        "0x1d", "0x1e", "0x1f", "ADD_STATION", "DELETE_STATION", "DELETE_ALL_STATIONS",       \
        "LIST_STATIONS", "SET_GEN_SPEC_POLL", "SET_STATION_STATUS"
/* What the trace shows for a code above VEXA_CMD_LAST_NAMED. */
#define VEXA_TEXT_UNKNOWN_COMMAND "UNKNOWN COMMAND!"

/* ---- bsc_flags: in for BSC_WRITE, out for BSC_READ ------------------------------------- */
/* Neither ETB nor ITB set: the block ends with ETX. A reader takes ETB first. */

#define VEXA_BSC_FLAG_TRANSPARENT 0x01
#define VEXA_BSC_FLAG_ETB 0x02
#define VEXA_BSC_FLAG_ITB 0x04

/* ---- Return codes of the firmware (one byte in VEXA_BLOCK_RETURN_CODE) ------------------ */
/* A code's meaning depends on the command. Codes the table does not name mean "not carried
 * out". VEXA_RC_TOO_LONG (3) and VEXA_RC_TIMEOUT (10) also come from the library itself. */

#define VEXA_BSC_RC_OK 0x00
#define VEXA_BSC_RC_NO_TEXT 0x01            /* BSC_READ: no text waiting for the station */
#define VEXA_BSC_RC_TX_BUFFERS_FULL 0x02    /* BSC_WRITE: no free transmit buffer */
#define VEXA_BSC_RC_STATION_EXISTS 0x02     /* ADD_STATION: these addresses exist already */
#define VEXA_BSC_RC_TEXT_TOO_LONG 0x03      /* BSC_WRITE: too long once formatted */
#define VEXA_BSC_RC_DEVICE_CLOSED 0x04      /* BSC_READ, BSC_WRITE: the link is closed */
#define VEXA_BSC_RC_CIRCUIT_ASSURANCE 0x05  /* BSC_READ, BSC_WRITE */
#define VEXA_BSC_RC_STATION_INACTIVE 0x06   /* BSC_WRITE */
#define VEXA_BSC_RC_INVALID_STATION 0x07    /* BSC_READ, BSC_WRITE: no such station */
#define VEXA_BSC_RC_STATION_TABLE_FULL 0x07 /* ADD_STATION: 32 stations already */

#define VEXA_BSC_MAX_STATIONS 32

/* The texts with which the tester reports them, after the prefix "Return code: 0x%02X - ".
 * The station texts are followed by " (%02X)" with the reply's station. */
#define VEXA_TEXT_RETURN_CODE_PREFIX "Return code: 0x%02X - "
#define VEXA_TEXT_ACTION_SUCCESS "The action was performed successfully"
#define VEXA_TEXT_NO_TEXT "No text message available at this station"
#define VEXA_TEXT_TX_BUFFERS_FULL "Transmit buffers are full"
#define VEXA_TEXT_STATION_EXISTS "The station had already been added"
#define VEXA_TEXT_TEXT_TOO_LONG "Length of text message too long after formatting"
#define VEXA_TEXT_DEVICE_CLOSED "The device is closed"
#define VEXA_TEXT_CIRCUIT_ASSURANCE "Station in circuit assurance mode"
#define VEXA_TEXT_STATION_INACTIVE "Station is currently inactive"
#define VEXA_TEXT_INVALID_STATION "Invalid station number"
#define VEXA_TEXT_STATION_TABLE_FULL "The maximum of 32 stations has been reached"
#define VEXA_TEXT_TIMEOUT "Hardware timeout error"
#define VEXA_TEXT_ALREADY_OPEN "The device is already open"
#define VEXA_TEXT_ALREADY_CLOSED "The device is already closed"

/* ---- LinkStatus: reply to LINK_STATUS, six one-byte fields ---------------------------- */

#define VEXA_LINK_STATUS_SIZE 6
#define VEXA_LINK_STATE 0               /* the firmware's code for the state of the link */
#define VEXA_LINK_QUEUED_RX 1           /* frames queued for reception */
#define VEXA_LINK_QUEUED_TX 2           /* frames queued for transmission */
#define VEXA_LINK_TX_BUFFER_FREE 3      /* 1 = the global transmit buffer is free */
#define VEXA_LINK_RECEIVER_HALTED 4     /* 1 = yes */
#define VEXA_LINK_POLL_MODE 5           /* 1 = general poll, 0 = specific poll */
#define VEXA_LINK_STATUS_LABELS                                                               \
    "Internal state:", "# frames queued for reception:", "Frames queued for transmission:",   \
        "Global transmit buffer free (1=yes):", "Receiver halted (1=yes):",                   \
        "Poll mode (1=general, 0=specific):"

/* ---- OperationalStats: reply to READ_OPERATIONAL_STATS, 42 u16 counters --------------- */
/* Counter i lies at byte 2i. */

#define VEXA_OPSTATS_COUNTERS 42
#define VEXA_OPSTATS_SIZE 84
#define VEXA_OPSTATS_RX_FRAMES_PROCESSED 0
#define VEXA_OPSTATS_SYNCS_PARSED 1
#define VEXA_OPSTATS_RX_FRAMES_IN_CAM 2
#define VEXA_OPSTATS_CONVERSATIONAL_REPLIES 3
#define VEXA_OPSTATS_ETX_AS_CONVERSATIONAL_REPLY 4
#define VEXA_OPSTATS_FIRST_SENT 5          /* 5..15: frames sent, by VEXA_FRAME_... */
#define VEXA_OPSTATS_FIRST_CAM_SENT 16     /* 16..21: CAM frames sent, by VEXA_CAM_FRAME_... */
#define VEXA_OPSTATS_FIRST_RECEIVED 22     /* 22..32: frames received, by VEXA_FRAME_... */
#define VEXA_OPSTATS_FIRST_CAM_RECEIVED 33 /* 33..38: CAM frames received */
#define VEXA_OPSTATS_TOTAL_POLLS 39        /* sent (polling station) or received (polled) */
#define VEXA_OPSTATS_TOTAL_GENERAL_POLLS 40
#define VEXA_OPSTATS_TOTAL_SELECTS 41

/* Frame types, in the record's order. */
#define VEXA_FRAME_TYPES 11
#define VEXA_FRAME_ENQ 0
#define VEXA_FRAME_ACK0 1
#define VEXA_FRAME_ACK1 2
#define VEXA_FRAME_WACK 3
#define VEXA_FRAME_EOT 4
#define VEXA_FRAME_ETX 5
#define VEXA_FRAME_ETB 6
#define VEXA_FRAME_ITB 7
#define VEXA_FRAME_RVI 8
#define VEXA_FRAME_TTD 9
#define VEXA_FRAME_NAK 10
#define VEXA_CAM_FRAME_TYPES 6
#define VEXA_CAM_FRAME_DISC 0
#define VEXA_CAM_FRAME_ID_ACK0 1
#define VEXA_CAM_FRAME_ID_ENQ 2
#define VEXA_CAM_FRAME_CONNECT 3
#define VEXA_CAM_FRAME_WACK 4
#define VEXA_CAM_FRAME_NAK 5

#define VEXA_OPSTATS_GENERAL_LABELS                                                           \
    "Received frames processed:", "Message syncs parsed (DLE/SYN SYN):",                      \
        "Received frames processed in CAM:", "Conversational replies received:",              \
        "ETX transmitted as conversational reply:"
#define VEXA_FRAME_TYPE_LABELS                                                                \
    "ENQ:", "ACK0:", "ACK1:", "WACK:", "EOT:", "ETX:", "ETB:", "ITB:", "RVI:", "TTD:", "NAK:"
#define VEXA_CAM_FRAME_TYPE_LABELS "DISC:", "ID ACK0:", "ID ENQ:", "CONNECT:", "WACK:", "NAK:"
#define VEXA_OPSTATS_MULTIPOINT_LABELS "Total polls:", "Total general polls:", "Total selects:"
#define VEXA_TEXT_FRAME_TYPE_GROUP "Frame type statistics"
#define VEXA_TEXT_CAM_GROUP "CAM (Point-to-Point)"
#define VEXA_TEXT_MULTIPOINT_GROUP "Multipoint - Tx (P) / Rx (S)"

/* ---- CommsErrorStats: reply to READ_COMMS_ERR_STATS, length one-byte counters ---------- */

#define VEXA_COMMS_ERR_COUNTERS 8 /* the counters named here; a reply may carry more */
#define VEXA_COMMS_ERR_RX_OVERRUNS 0
#define VEXA_COMMS_ERR_TX_UNDERRUNS 1
#define VEXA_COMMS_ERR_CTS_DROPPED_BEFORE_TX 2
#define VEXA_COMMS_ERR_CTS_DROPPED_DURING_TX 3
#define VEXA_COMMS_ERR_CTS_WAIT_TIMEOUTS 4
#define VEXA_COMMS_ERR_CTS_HIGH_BEFORE_TX 5
#define VEXA_COMMS_ERR_DCD_DROPPED 6
#define VEXA_COMMS_ERR_CTS_DROPPED 7
#define VEXA_COMMS_ERR_LABELS                                                                 \
    "Number of receiver overrun errors:", "Number of transmit underrun errors:",              \
        "# of times CTS dropped before transmit:", "# of times CTS dropped while transmitting:", \
        "# of transmit timeouts while waiting for CTS:", "# of times CTS high before transmit:", \
        "Number of times DCD dropped unexpectedly:", "Number of times CTS dropped unexpectedly:"

/* ---- BscErrorStats: reply to READ_BSC_ERR_STATS, 23 u16 counters ----------------------- */
/* Counters 0..15 (bytes 0..31) are the protocol errors, 16..22 (bytes 32..45) multipoint. */

#define VEXA_BSC_ERR_COUNTERS 23
#define VEXA_BSC_ERR_SIZE 46
#define VEXA_BSC_ERR_PROTOCOL_COUNTERS 16
#define VEXA_BSC_ERR_MULTIPOINT_COUNTERS 7
#define VEXA_BSC_ERR_MULTIPOINT_OFFSET 32 /* byte offset of the first multipoint counter */
#define VEXA_BSC_ERR_LABELS                                                                   \
    "Unable to decode basic frame type:", "Receiver discards, no buffers:",                   \
        "Discards above which were conversational replies:",                                  \
        "Received circuit assurance msg discards, no buffers:",                               \
        "Received circuit assurance msg discards, bad format:",                               \
        "Receiver discards, too long:", "Receiver ITB discards, no buffers:",                 \
        "Receiver text discards, bad BCC:", "Receiver text discards, incorrect state:",       \
        "Premature transmit aborts (TTD) received:",                                          \
        "Transmitter text discards, retries exceeded:",                                       \
        "NAK received after transmission of ETB/ETX:",                                        \
        "Response timeouts to text transmission:",                                            \
        "Receiver halted (interrupt buffer overflow/closed):",                                \
        "Catastrophic receiver restarts (resynchronization):",                                \
        "Frame parser reached end of buffer prematurely:",                                    \
        "Badly formatted poll/select received (S):",                                          \
        "Unknown poll/select address received (S):",                                          \
        "Unknown device polled (S) / No response on poll (P):",                               \
        "Unknown device selected (S) / No resp on select (P):",                               \
        "Receiver text discards, address mismatch (P):",                                      \
        "Receiver text discards, unknown embedded device (P):",                               \
        "Transmit text discards, select retry exceeded (P):"

/* ---- Modem signals ---------------------------------------------------------------------- */

#define VEXA_MODEM_STATUS_DCD 0x08  /* READ_MODEM_STATUS data[0]: data carrier detect */
#define VEXA_MODEM_STATUS_CTS 0x20  /* clear to send */
#define VEXA_MODEM_CONTROL_DTR 0x01 /* SET_MODEM_STATUS data[0]: raise DTR */
#define VEXA_MODEM_CONTROL_RTS 0x02 /* raise RTS */

/* ---- StationEntry: one ten-byte entry of the reply to LIST_STATIONS --------------------- */

#define VEXA_STATION_ENTRY_SIZE 10
#define VEXA_STATION_NUMBER 0   /* as ADD_STATION assigned it */
#define VEXA_STATION_FLAGS 1    /* VEXA_STATION_FLAG_... */
#define VEXA_STATION_POLL_ADDRESS 2
#define VEXA_STATION_SELECT_ADDRESS 3
#define VEXA_STATION_DEVICE_ADDRESS 4
#define VEXA_STATION_TX_DISCARDS 5
#define VEXA_STATION_TX_QUEUE_MAX 6
#define VEXA_STATION_RX_QUEUE_MAX 7
#define VEXA_STATION_TX_QUEUED 8
#define VEXA_STATION_RX_QUEUED 9
#define VEXA_STATION_FLAG_ACTIVE 0x01
#define VEXA_STATION_FLAG_ENABLED 0x80

/* ---- Accessors -------------------------------------------------------------------------- */
/* Little-endian reads and writes at byte offsets, whatever the host's byte order. */

static inline uint16_t vexa_get_u16(const void *bytes, size_t offset) {
    const uint8_t *p = (const uint8_t *)bytes + offset;
    return (uint16_t)(p[0] | (p[1] << 8));
}

static inline void vexa_put_u16(void *bytes, size_t offset, uint16_t value) {
    uint8_t *p = (uint8_t *)bytes + offset;
    p[0] = (uint8_t)(value & 0xFF);
    p[1] = (uint8_t)(value >> 8);
}

/* The command block's length field and its data area. */
static inline uint16_t vexa_block_length(const void *block) {
    return vexa_get_u16(block, VEXA_BLOCK_LENGTH);
}
static inline void vexa_block_set_length(void *block, uint16_t length) {
    vexa_put_u16(block, VEXA_BLOCK_LENGTH, length);
}
static inline uint16_t vexa_block_notify(const void *block) {
    return vexa_get_u16(block, VEXA_BLOCK_NOTIFY);
}
static inline uint8_t *vexa_block_data(void *block) {
    return (uint8_t *)block + VEXA_BLOCK_DATA;
}

/* Counters of the records, from a reply's data area (an index past the record reads 0). */
static inline uint16_t vexa_opstats_counter(const void *data, unsigned index) {
    return index < VEXA_OPSTATS_COUNTERS ? vexa_get_u16(data, 2u * index) : 0;
}
static inline uint16_t vexa_opstats_sent(const void *data, unsigned frame_type) {
    return frame_type < VEXA_FRAME_TYPES
               ? vexa_opstats_counter(data, VEXA_OPSTATS_FIRST_SENT + frame_type)
               : 0;
}
static inline uint16_t vexa_opstats_received(const void *data, unsigned frame_type) {
    return frame_type < VEXA_FRAME_TYPES
               ? vexa_opstats_counter(data, VEXA_OPSTATS_FIRST_RECEIVED + frame_type)
               : 0;
}
static inline uint16_t vexa_bsc_err_counter(const void *data, unsigned index) {
    return index < VEXA_BSC_ERR_COUNTERS ? vexa_get_u16(data, 2u * index) : 0;
}

/* The entries of a LIST_STATIONS reply of a given length, and the entry at an index. */
static inline unsigned vexa_station_count(uint16_t length) {
    return length / VEXA_STATION_ENTRY_SIZE;
}
static inline const uint8_t *vexa_station_entry(const void *data, unsigned index) {
    return (const uint8_t *)data + (size_t)index * VEXA_STATION_ENTRY_SIZE;
}

/* ---- Texts ------------------------------------------------------------------------------ */

/* The trace's name of a command code, or NULL for a code above VEXA_CMD_LAST_NAMED. */
static inline const char *vexa_command_name(unsigned code) {
    static const char *const names[VEXA_CMD_NAME_COUNT] = {VEXA_CMD_NAMES};
    return code <= VEXA_CMD_LAST_NAMED ? names[code] : NULL;
}

/* The monitor's label of a field or counter, or NULL for an index past the record. */
static inline const char *vexa_link_status_label(unsigned offset) {
    static const char *const labels[VEXA_LINK_STATUS_SIZE] = {VEXA_LINK_STATUS_LABELS};
    return offset < VEXA_LINK_STATUS_SIZE ? labels[offset] : NULL;
}
static inline const char *vexa_frame_type_label(unsigned frame_type) {
    static const char *const labels[VEXA_FRAME_TYPES] = {VEXA_FRAME_TYPE_LABELS};
    return frame_type < VEXA_FRAME_TYPES ? labels[frame_type] : NULL;
}
static inline const char *vexa_cam_frame_type_label(unsigned frame_type) {
    static const char *const labels[VEXA_CAM_FRAME_TYPES] = {VEXA_CAM_FRAME_TYPE_LABELS};
    return frame_type < VEXA_CAM_FRAME_TYPES ? labels[frame_type] : NULL;
}
/* Counter i of OperationalStats; a frame-type counter carries its type's label in both the
 * sent and the received group. */
static inline const char *vexa_opstats_label(unsigned index) {
    static const char *const general[VEXA_OPSTATS_FIRST_SENT] = {VEXA_OPSTATS_GENERAL_LABELS};
    static const char *const multipoint[3] = {VEXA_OPSTATS_MULTIPOINT_LABELS};
    if (index < VEXA_OPSTATS_FIRST_SENT) {
        return general[index];
    }
    if (index < VEXA_OPSTATS_FIRST_CAM_SENT) {
        return vexa_frame_type_label(index - VEXA_OPSTATS_FIRST_SENT);
    }
    if (index < VEXA_OPSTATS_FIRST_RECEIVED) {
        return vexa_cam_frame_type_label(index - VEXA_OPSTATS_FIRST_CAM_SENT);
    }
    if (index < VEXA_OPSTATS_FIRST_CAM_RECEIVED) {
        return vexa_frame_type_label(index - VEXA_OPSTATS_FIRST_RECEIVED);
    }
    if (index < VEXA_OPSTATS_TOTAL_POLLS) {
        return vexa_cam_frame_type_label(index - VEXA_OPSTATS_FIRST_CAM_RECEIVED);
    }
    return index < VEXA_OPSTATS_COUNTERS ? multipoint[index - VEXA_OPSTATS_TOTAL_POLLS] : NULL;
}
static inline const char *vexa_comms_err_label(unsigned index) {
    static const char *const labels[VEXA_COMMS_ERR_COUNTERS] = {VEXA_COMMS_ERR_LABELS};
    return index < VEXA_COMMS_ERR_COUNTERS ? labels[index] : NULL;
}
static inline const char *vexa_bsc_err_label(unsigned index) {
    static const char *const labels[VEXA_BSC_ERR_COUNTERS] = {VEXA_BSC_ERR_LABELS};
    return index < VEXA_BSC_ERR_COUNTERS ? labels[index] : NULL;
}

#ifdef __cplusplus
}
#endif

#endif /* VEXA32MC_BSC_H */

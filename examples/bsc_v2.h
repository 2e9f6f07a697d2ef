/*
 * bsc_v2.h - the part of the BSC V2 firmware's command interface that vexa_example uses:
 * command codes, the bsc_flags bits, return codes and the byte positions of the records it
 * reads. A program of a user's own keeps such a header beside its code; the library itself
 * passes command blocks through without looking into them.
 */
#ifndef BSC_V2_H
#define BSC_V2_H

/* Command codes. */
#define BSC_READ 0x00
#define BSC_WRITE 0x01
#define BSC_OPEN_LINK 0x02
#define BSC_LINK_STATUS 0x06
#define BSC_READ_OPERATIONAL_STATS 0x07
#define BSC_READ_CODE_VERSION 0x12

/* bsc_flags: in for BSC_WRITE, out for BSC_READ. Neither ETB nor ITB: the block ends with ETX. */
#define BSC_FLAG_TRANSPARENT 0x01
#define BSC_FLAG_ETB 0x02
#define BSC_FLAG_ITB 0x04

/* Return codes. 0x01 means "nothing to read" to BSC_READ and "already open" to OPEN_LINK. */
#define BSC_RC_OK 0x00
#define BSC_RC_NOTHING_OR_ALREADY 0x01
#define BSC_RC_BUFFERS_FULL 0x02 /* BSC_WRITE: the transmit queue is full */

/* LINK_STATUS: six bytes. */
#define BSC_LINK_STATUS_SIZE 6
#define BSC_LINK_STATE 0          /* the firmware's state code, see vexa_example.c */
#define BSC_LINK_QUEUED_RX 1      /* frames queued for reception */
#define BSC_LINK_QUEUED_TX 2      /* frames queued for transmission */

/* READ_OPERATIONAL_STATS: 42 little-endian 16-bit counters. The frame types are counted in
 * the order ENQ, ACK0, ACK1, WACK, EOT, ETX, ETB, ITB, RVI, TTD, NAK, sent from counter 5 and
 * received from counter 22. */
#define BSC_OPSTATS_COUNTERS 42
#define BSC_OPSTATS_FRAME_TYPES 11
#define BSC_OPSTATS_FIRST_SENT 5
#define BSC_OPSTATS_FIRST_RECEIVED 22

#endif /* BSC_V2_H */

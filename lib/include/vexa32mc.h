/*
 * vexa32mc.h - the API library of the KOVA host stack (libvexa32mc).
 *
 * Every program reaches the KOVA cards through these calls: set-up, card registration, card
 * memory and port access, the mailbox exchange with the BSC V2 firmware, and the command
 * trace window. The library works in one of two modes, chosen once when it is first used:
 * driver mode (the default: every access is a request to the kovad driver) or direct mode
 * (KOVA_DIRECT=1: ISA cards only, reached on the hardware bus with the window and port
 * values of kova.ini).
 *
 * Card numbers are passed as int, of which only the low 8 bits are used; valid cards are 0 to
 * 15. Card memory offsets are unsigned 32-bit. Calls are synchronous; the library's state
 * belongs to the process. The header compiles as C (C99 or later) and as C++.
 */
#ifndef VEXA32MC_H
#define VEXA32MC_H

#include <stddef.h>
#include <stdint.h>

/* The command block layout and the BSC V2 command set. */
#include "vexa32mc_bsc.h"

#if defined(__GNUC__)
#define VEXA_API __attribute__((visibility("default")))
#else
#define VEXA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version ------------------------------------------------------------------------- */

/* The version of this header; VEXAVersion() gives the loaded library's. A library answers
 * every call of a header with the same major version and a minor version not above its own. */
#define VEXA_VERSION_MAJOR 1
#define VEXA_VERSION_MINOR 1
#define VEXA_VERSION_PATCH 0
#define VEXA_VERSION_NUMBER(major, minor, patch)                                               \
    (((uint32_t)(major) << 16) | ((uint32_t)(minor) << 8) | (uint32_t)(patch))
#define VEXA_VERSION VEXA_VERSION_NUMBER(VEXA_VERSION_MAJOR, VEXA_VERSION_MINOR, VEXA_VERSION_PATCH)

/* ---- Cards ---------------------------------------------------------------------------- */

#define VEXA_MAX_CARDS 16 /* cards 0 to 15 */

/* ---- Results of VEXASetup -------------------------------------------------------------- */

#define VEXA_SETUP_FAILED 0  /* the driver could not be opened */
#define VEXA_SETUP_DONE 1    /* set up (direct mode: always) */
#define VEXA_SETUP_ALREADY 2 /* driver mode: the driver was open already */

/* ---- Registration result codes (the same numbers as the driver's) --------------------- */

#define VEXA_REGISTER_REFUSED 0      /* refused, timed out, or the driver did not answer */
#define VEXA_REGISTER_FURTHER_USER 1 /* registered; other users were registered already */
#define VEXA_REGISTER_FIRST_USER 2   /* registered as the first user; card memory mapped */

#define VEXA_DEREGISTER_REFUSED 0      /* no user registered, refused or timed out */
#define VEXA_DEREGISTER_USERS_REMAIN 1 /* deregistered; other users remain */
#define VEXA_DEREGISTER_LAST_USER 2    /* the last user is gone; card memory unmapped */

#define VEXA_PREPARE_REFUSED 0        /* refused (already being loaded, bad card) */
#define VEXA_PREPARE_CARD_IN_USE 1    /* not prepared: the card has registered users */
#define VEXA_PREPARE_PREPARED 2       /* prepared: the card is reserved for loading */
#define VEXA_PREPARE_MAPPING_FAILED 3 /* card memory could not be mapped, or timed out */

#define VEXA_LOAD_COMPLETE_REFUSED 0 /* the card was not prepared, or timed out */
#define VEXA_LOAD_COMPLETE_ENDED 2   /* loading ended; card memory unmapped */

/* ---- Special results of VEXAGetCards (also valid cards words) ------------------------- */

#define VEXA_CARDS_MUTEX_TIMEOUT 250u  /* the card operation mutex was not obtained in time */
#define VEXA_CARDS_MUTEX_FAILED 253u   /* the wait for the card operation mutex failed */
#define VEXA_CARDS_REQUEST_FAILED 255u /* the driver did not answer the request */

/* Fixed value of VEXAReadByte and VEXAReadPortByte when the access could not be made (the
 * driver did not answer or refused it, or direct mode has no window or port for the card):
 * what a bus returns where nothing answers. */
#define VEXA_READ_FAILED 0xFF

/* ---- Set-up and card registration ----------------------------------------------------- */

/* Opens the driver (driver mode). 1 set up, 2 already set up (driver mode only), 0 the
 * driver could not be opened. */
VEXA_API int VEXASetup(void);
/* Closes the driver and destroys the trace window, if any. Always 1. */
VEXA_API int VEXACleanup(void);

/* Under the card operation mutex; results as the VEXA_REGISTER_... codes above. */
VEXA_API int VEXARegisterCard(int card);
VEXA_API int VEXADeregisterCard(int card);
VEXA_API int VEXAPrepareForLoading(int card);
VEXA_API int VEXALoadComplete(int card);

/* ---- Card memory and ports ------------------------------------------------------------ */

/* The byte at a card offset (VEXA_READ_FAILED when the access could not be made). */
VEXA_API int VEXAReadByte(int card, uint32_t offset);
/* Writes the low 8 bits of value. Driver mode: nonzero on success, 0 on failure; direct
 * mode: the value written (0 when the card has no window). */
VEXA_API int VEXAWriteByte(int card, uint32_t offset, int value);
/* Port offset: low 16 bits used; ISA ports are port offsets 0 to 3. */
VEXA_API int VEXAReadPortByte(int card, uint32_t port_offset);
VEXA_API int VEXAWritePortByte(int card, uint32_t port_offset, int value);
/* Clears card memory. Driver mode: nonzero on success, 0 on failure; direct mode: 0. */
VEXA_API int VEXAZeroWindow(int card);
/* Bits 0-15: cards with registered users; bits 16-31: configured cards; or one of the
 * VEXA_CARDS_... values. */
VEXA_API uint32_t VEXAGetCards(void);
/* Start or stop a T440 CPU: nonzero on success, 0 on failure. */
VEXA_API int VEXAStartT440(int card);
VEXA_API int VEXAStopT440(int card);
/* Always 1. */
VEXA_API int VEXAAlive(void);
/* The loaded library's version, as VEXA_VERSION: (major << 16) | (minor << 8) | patch. */
VEXA_API uint32_t VEXAVersion(void);

/* ---- Mailbox exchange ----------------------------------------------------------------- */

/* Hands the command block to the card's firmware, waits for the answer and returns the
 * block's return_code. On return the block holds the firmware's header and reply data, or,
 * when the library returned VEXA_RC_TOO_LONG or VEXA_RC_TIMEOUT, the caller's block with
 * return_code set to that value.
 *
 * block must point to a whole block of VEXA_BLOCK_MAX_SIZE (4015) bytes, whatever the
 * command: the reply may fill the whole data area. A NULL block gives VEXA_RC_NO_BLOCK. A
 * program that keeps a smaller block uses VEXAControlSized. */
VEXA_API uint8_t VEXAControl(void *block, int card);

/* VEXAControl on a block of block_size bytes (more than VEXA_BLOCK_MAX_SIZE counts as that
 * many). Nothing is read or written outside the block:
 *   - NULL or block_size below VEXA_BLOCK_HEADER_SIZE: VEXA_RC_NO_BLOCK, nothing done;
 *   - a length above block_size - 15 (or 4000): VEXA_RC_TOO_LONG, nothing sent;
 *   - a reply longer than block_size - 15 data bytes: the header and the data that fit are
 *     copied and the result is VEXA_RC_REPLY_TRUNCATED; return_code and length in the block
 *     are the firmware's, so the caller sees how long the reply was.
 * Otherwise the same results as VEXAControl. */
VEXA_API uint8_t VEXAControlSized(void *block, size_t block_size, int card);

/* ---- Command trace window ("VEXA Supervisor") ----------------------------------------- */

/* Window messages the trace window's procedure MainWndProc understands. */
#define VEXA_WM_CLOSE 0x0010   /* the user closes the window */
#define VEXA_WM_COMMAND 0x0111 /* a control was used; lparam = the control's handle */

/* Control ids of the trace window. */
#define VEXA_TRACE_CLEAR_ID 1
#define VEXA_TRACE_FIRST_STATUS_ID 2
#define VEXA_TRACE_SECOND_STATUS_ID 3
#define VEXA_TRACE_LIST_ID 4

#define VEXA_TRACE_MAX_LINES 499 /* the list keeps the newest 499 lines */

/* The caption height the layout uses when the window system reports none. */
#define VEXA_DEFAULT_CAPTION_HEIGHT 18

/* A position the window system chooses (the main window's x). */
#define VEXA_USE_DEFAULT ((int32_t)0x80000000)

/* 1 when the trace window was created; 0 when a trace is registered already or the window
 * could not be created (no window hook installed, or the hook failed). */
VEXA_API uint8_t VEXARegisterDebug(uint32_t owner, void *notify_window, uint32_t notify_message);
/* 1 while a trace owner is registered, else 0. */
VEXA_API int VEXAIsDebugRegistered(void);
/* 0 the trace was ended, 1 another owner holds the trace (nothing done), 2 no trace. */
VEXA_API uint8_t VEXATerminateDebug(uint32_t owner);
/* The trace window's procedure: VEXA_WM_CLOSE ends the trace (the owner is notified), a
 * VEXA_WM_COMMAND from the CLEAR button empties the list; anything else goes to the hook's
 * default handling. Returns 0 for the messages it handles. */
VEXA_API intptr_t MainWndProc(uintptr_t window, uintptr_t message, uintptr_t wparam,
                              intptr_t lparam);

/* ---- Window-system hook ----------------------------------------------------------------- */
/* The library has no window system of its own. A program with one (a GUI tool) installs a
 * hook through which the library draws the trace window and shows its message box. Window
 * handles are opaque pointers the hook hands out. Without a hook the trace window cannot be
 * created and the mailbox timeout box is not shown. */

#define VEXA_WINDOW_HOOK_VERSION 1

typedef struct VEXARect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} VEXARect;

/* One window of the trace window's layout: its class, text, control id (0 for the main
 * window) and place in pixels (children: within the main window's client area). */
typedef struct VEXAWindowElement {
    const char *className;
    const char *text;
    int32_t id;
    VEXARect rect;
} VEXAWindowElement;

/* The trace window as the library lays it out for a caption height:
 *   main          "VEXAClass", "VEXA Supervisor": caption, system menu, minimise box;
 *                 created minimised; x VEXA_USE_DEFAULT, y 200
 *   clearButton   "BUTTON", "CLEAR", id 1
 *   firstStatus   "STATIC", "", id 2
 *   secondStatus  "STATIC", "", id 3
 *   list          "LISTBOX", "", id 4: vertical scroll bar always shown (disabled when not
 *                 needed), not sorted */
typedef struct VEXATraceLayout {
    int32_t captionHeight;
    VEXAWindowElement main;
    VEXAWindowElement clearButton;
    VEXAWindowElement firstStatus;
    VEXAWindowElement secondStatus;
    VEXAWindowElement list;
} VEXATraceLayout;

/* The handles of a created trace window, filled in by the hook. */
typedef struct VEXATraceWindow {
    void *main;
    void *clearButton;
    void *firstStatus;
    void *secondStatus;
    void *list;
} VEXATraceWindow;

/* The hook. context is passed back to every call. Every entry is required except
 * captionHeight and defaultWindowProc. The library calls the hook from the thread that
 * made the library call and never holds a lock of its own while it does, so the hook may
 * marshal a call to its window thread and wait, and the window thread may call MainWndProc
 * meanwhile. A call naming a window the hook has destroyed must be ignored. */
typedef struct VEXAWindowHook {
    uint32_t version; /* VEXA_WINDOW_HOOK_VERSION */
    void *context;
    /* Height of a window caption in pixels; 0 or less (or no entry): the window system has
     * none, and VEXA_DEFAULT_CAPTION_HEIGHT is used. */
    int32_t (*captionHeight)(void *context);
    /* Creates the main window minimised with its four controls as the layout says (the
     * window's class registered as needed) and fills in the handles. Returns nonzero on
     * success; 0 when the window could not be created (nothing is left behind then). The
     * window sends VEXA_WM_CLOSE when the user closes it and VEXA_WM_COMMAND with the
     * button's handle in lparam when CLEAR is pressed, to MainWndProc with its main handle. */
    int (*createTraceWindow)(void *context, const VEXATraceLayout *layout,
                             VEXATraceWindow *handles);
    /* The text of a status line. */
    void (*setText)(void *context, void *control, const char *text);
    /* The list: append a line at the end, delete the line at an index, make the line at an
     * index the current selection (scrolling it into view), empty the list. */
    void (*addLine)(void *context, void *list, const char *text);
    void (*deleteLine)(void *context, void *list, int32_t index);
    void (*selectLine)(void *context, void *list, int32_t index);
    void (*resetList)(void *context, void *list);
    /* Destroys a main window and its controls. */
    void (*destroyWindow)(void *context, void *window);
    /* A system-modal error message box with an OK button; returns when it was closed. */
    void (*messageBox)(void *context, const char *caption, const char *text);
    /* Sends a message to a window and returns when it has been handled (the notification of
     * the trace's owner). */
    intptr_t (*sendMessage)(void *context, void *window, uint32_t message, uintptr_t wparam,
                            intptr_t lparam);
    /* The window system's default handling of a message MainWndProc does not handle; no
     * entry: such messages return 0. */
    intptr_t (*defaultWindowProc)(void *context, void *window, uint32_t message,
                                  uintptr_t wparam, intptr_t lparam);
} VEXAWindowHook;

/* Installs a copy of the hook (1), or refuses a hook of another version or with a required
 * entry missing (0, nothing changes). NULL removes the hook: a trace window that exists is
 * destroyed first (the trace stays registered), and 1 is returned. */
VEXA_API int VEXAInstallWindowHook(const VEXAWindowHook *hook);

#ifdef __cplusplus
}
#endif

#endif /* VEXA32MC_H */

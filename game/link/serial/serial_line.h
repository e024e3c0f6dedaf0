#pragma once
// The serial line of linked play: the serial port driver (up to eight ports, each a SerialPort
// record with a receive and a transmit ring) and its reader thread, which alone moves bytes
// between the devices and the rings; and the modem list file read at start-up into the modem
// entries (component link_serial).
//
// Routines without a register convention of their own take stack arguments (the caller removes
// them) and answer in eax; ebx, esi, edi and ebp are kept.
#include <cstdint>

#include "game/flow/flow_config.h"
#include "host/runtime/cpu_state.h"
#include "host/runtime/placement.h"
#include "host/runtime/routine_table.h"

// The modem list: read once at start-up (no arguments).
constexpr uint32_t kLinkReadModemList = 0x4113AC;
// stack: line (a text ending in its zero; the key's end is overwritten); eax = 1 when the line
// started an entry or set a field, else 0.
constexpr uint32_t kParseModemList = placed_routine(kPlacedCodeLinkSerial, 0);
// stack: decimal text; eax = the serial speed code (9..13, or 0).
constexpr uint32_t kCheckBaudRate = placed_routine(kPlacedCodeLinkSerial, 1);

// The modem entries (ModemEntry, 124 bytes) and the count of entries started.
constexpr uint32_t kModemEntries = 0x4F82B0;
constexpr uint32_t kModemEntryBytes = 124;
constexpr uint32_t kModemEntryCapacity = 39;
constexpr uint32_t kModemEntryName = 0, kModemEntryInit = 40, kModemEntryDial = 80, kModemEntrySpeed = 120;
constexpr uint32_t kModemTextBytes = 40;  // each text field: at most 39 characters and its zero
constexpr uint32_t kModemCount = 0x4B90E4;  // i32, initial value from the image
constexpr uint32_t modem_entry(uint32_t i) { return kModemEntries + kModemEntryBytes * i; }
// The file: its name formatted from this pattern with the modem folder (path table entry 6),
// opened with this mode text.
constexpr uint32_t kModemListNameFormat = 0x4AD7AC;
constexpr uint32_t kModemListOpenMode = 0x4AD7BC;
constexpr uint32_t kModemListFolderEntry = 6;
constexpr uint32_t kModemListLineBytes = 80;

// The line's area of the stand-in block: the index of the entry the keys fill and the five
// keywords of the list file (at most 7 characters each).
constexpr uint32_t kModemCurrent = stand_in_at(kStandInLinkSerial, 0x00, 4);  // i32
constexpr uint32_t kModemKeywordBytes = 8;
constexpr uint32_t modem_keyword(uint32_t i) { return kStandInLinkSerial + 0x20 + kModemKeywordBytes * i; }  // 5, to 0x48
constexpr uint32_t kModemKeyEntry = modem_keyword(0);
constexpr uint32_t kModemKeyName = modem_keyword(1);
constexpr uint32_t kModemKeyInit = modem_keyword(2);
constexpr uint32_t kModemKeyDial = modem_keyword(3);
constexpr uint32_t kModemKeySpeed = modem_keyword(4);

// The serial port driver: stack arguments (port first), caller removes; eax = the answer.
constexpr uint32_t kSerialOpen = placed_routine(kPlacedCodeLinkSerial, 16);         // port
constexpr uint32_t kSerialIsOpen = placed_routine(kPlacedCodeLinkSerial, 17);       // port -> 1/0
constexpr uint32_t kSerialConfigure = placed_routine(kPlacedCodeLinkSerial, 18);    // port, rate, parity, stop, data
constexpr uint32_t kSerialSetOption = placed_routine(kPlacedCodeLinkSerial, 19);    // port, value
constexpr uint32_t kSerialFlushRx = placed_routine(kPlacedCodeLinkSerial, 20);      // port
constexpr uint32_t kSerialFlushTx = placed_routine(kPlacedCodeLinkSerial, 21);      // port
constexpr uint32_t kSerialRaiseDtr = placed_routine(kPlacedCodeLinkSerial, 22);     // port
constexpr uint32_t kSerialLowerDtr = placed_routine(kPlacedCodeLinkSerial, 23);     // port
constexpr uint32_t kSerialTxFree = placed_routine(kPlacedCodeLinkSerial, 24);       // port -> room
constexpr uint32_t kSerialTxPending = placed_routine(kPlacedCodeLinkSerial, 25);    // port -> tx_count
constexpr uint32_t kSerialRxAvailable = placed_routine(kPlacedCodeLinkSerial, 26);  // port -> rx_count
constexpr uint32_t kSerialWrite = placed_routine(kPlacedCodeLinkSerial, 27);        // port, length, data -> queued
constexpr uint32_t kSerialWriteWhole = placed_routine(kPlacedCodeLinkSerial, 28);   // port, length, data -> length/0
constexpr uint32_t kSerialWriteWait = placed_routine(kPlacedCodeLinkSerial, 29);    // port, length, data, ticks
constexpr uint32_t kSerialPeek = placed_routine(kPlacedCodeLinkSerial, 30);         // port, most, destination
constexpr uint32_t kSerialRead = placed_routine(kPlacedCodeLinkSerial, 31);         // port, most, destination
constexpr uint32_t kSerialReadExact = placed_routine(kPlacedCodeLinkSerial, 32);    // port, count, destination
constexpr uint32_t kSerialReadWait = placed_routine(kPlacedCodeLinkSerial, 33);     // port, count, destination, ticks
constexpr uint32_t kSerialReadBlocking = placed_routine(kPlacedCodeLinkSerial, 34); // port, count, destination
constexpr uint32_t kSerialCarrier = placed_routine(kPlacedCodeLinkSerial, 35);      // port -> 1/0
constexpr uint32_t kSerialStatus = placed_routine(kPlacedCodeLinkSerial, 36);       // port, six output addresses
constexpr uint32_t kSerialFillTest = placed_routine(kPlacedCodeLinkSerial, 37);     // port, count
constexpr uint32_t kSerialClose = placed_routine(kPlacedCodeLinkSerial, 38);        // port
constexpr uint32_t kSerialCloseAll = placed_routine(kPlacedCodeLinkSerial, 39);     // ()
constexpr uint32_t kSerialPostCommand = placed_routine(kPlacedCodeLinkSerial, 40);  // port, command
// The reader thread's routine and its steps (stack argument: the SerialPort record).
constexpr uint32_t kSerialReaderMain = placed_routine(kPlacedCodeLinkSerial, 48);
constexpr uint32_t kSerialWaitActivity = placed_routine(kPlacedCodeLinkSerial, 49);
constexpr uint32_t kSerialFinishIo = placed_routine(kPlacedCodeLinkSerial, 50);
constexpr uint32_t kSerialStartIo = placed_routine(kPlacedCodeLinkSerial, 51);

// SerialPort: one per open port, 1104 bytes from the memory manager.
constexpr uint32_t kSpCommand = 0, kSpDevice = 4, kSpReadPending = 8, kSpRxStart = 12, kSpRxCount = 16;
constexpr uint32_t kSpRxDone = 20, kSpRxOverlapped = 24, kSpRxEvent = 40, kSpRxRing = 44;
constexpr uint32_t kSpWritePending = 556, kSpTxStart = 560, kSpTxCount = 564, kSpTxDone = 568;
constexpr uint32_t kSpTxOverlapped = 572, kSpTxEvent = 588, kSpTxRing = 592;
constexpr uint32_t kSerialPortBytes = 1104;
constexpr uint32_t kSerialRingBytes = 512, kSerialRingMask = 0x1FF;
constexpr uint32_t kSerialPortCount = 8;
// Commands posted to the reader thread.
constexpr uint32_t kSerialCmdNone = 0, kSerialCmdService = 1, kSerialCmdPurgeRx = 2, kSerialCmdPurgeTx = 3;
constexpr uint32_t kSerialCmdClose = 4;

// The driver's state and texts in the line's stand-in area.
constexpr uint32_t kSerialPortTable = stand_in_at(kStandInLinkSerial, 0x200, 4 * kSerialPortCount);
constexpr uint32_t kSerialOpenCount = stand_in_at(kStandInLinkSerial, 0x220, 4);  // i32
constexpr uint32_t kSerialWakeEvent = stand_in_at(kStandInLinkSerial, 0x224, 4);
constexpr uint32_t kSerialPortLock = stand_in_at(kStandInLinkSerial, 0x228, 4);
constexpr uint32_t kSerialAllocFlags = stand_in_at(kStandInLinkSerial, 0x22C, 4);  // the link start sets 32
constexpr uint32_t kSerialReaderRecord = stand_in_at(kStandInLinkSerial, 0x230, 20);  // ThreadRecord
constexpr uint32_t kSerialRateCount = 17;
constexpr uint32_t kSerialRateTable = stand_in_at(kStandInLinkSerial, 0x260, 4 * kSerialRateCount);
constexpr uint32_t kSerialTextBytes = 64;
constexpr uint32_t serial_text(uint32_t i) { return kStandInLinkSerial + 0x400 + kSerialTextBytes * i; }
constexpr uint32_t kSerialNamePattern = serial_text(0);    // the device name, given the port number + 1
constexpr uint32_t kSerialMsgBadPort = serial_text(1);     // fatal: open of a port above 7 (the number)
constexpr uint32_t kSerialMsgConfigure = serial_text(2);   // fatal: configuring a port that is not open
constexpr uint32_t kSerialMsgReadCount = serial_text(3);   // fatal: a waiting read above 512 (512)
constexpr uint32_t kSerialMsgFillStart = serial_text(4);   // fatal: a receive start above 511 (the value)
constexpr uint32_t kSerialNameBytes = 16;

// Values of the device calls.
constexpr uint32_t kSerialReadTimeoutMs = 25;
constexpr uint32_t kErrorIoPending = 997;

// The modem command layer. modem_command (eax = port, edx = command text, ebx = prepare) and
// modem_attention (eax = port) take register arguments; the rest stack arguments, port first.
constexpr uint32_t kModemCommand = placed_routine(kPlacedCodeLinkSerial, 64);     // -> 1 echoed, 0
constexpr uint32_t kModemReadResult = placed_routine(kPlacedCodeLinkSerial, 65);  // port, ticks -> number or -1
constexpr uint32_t kModemAttention = placed_routine(kPlacedCodeLinkSerial, 66);   // -> 1 or 0
constexpr uint32_t kModemSetup = placed_routine(kPlacedCodeLinkSerial, 67);       // port, final command
constexpr uint32_t kModemInit = placed_routine(kPlacedCodeLinkSerial, 68);        // port
constexpr uint32_t kModemHangUp = placed_routine(kPlacedCodeLinkSerial, 69);      // port
constexpr uint32_t kModemDial = placed_routine(kPlacedCodeLinkSerial, 70);        // port, number, prefix, tone
constexpr uint32_t kModemDialFixed = placed_routine(kPlacedCodeLinkSerial, 71);   // port, text
constexpr uint32_t kModemDialBlank = placed_routine(kPlacedCodeLinkSerial, 72);   // port
constexpr uint32_t kModemAnswer = placed_routine(kPlacedCodeLinkSerial, 73);      // port
constexpr uint32_t kModemSendOption = placed_routine(kPlacedCodeLinkSerial, 74);  // port
constexpr uint32_t kModemPollConnect = placed_routine(kPlacedCodeLinkSerial, 75); // port -> 0, connect number, 4
constexpr uint32_t kModemWriteFixed = placed_routine(kPlacedCodeLinkSerial, 76);  // port

// The modem layer's words and texts.
constexpr uint32_t kModemShortResultsSeen = stand_in_at(kStandInLinkSerial, 0x04, 4);
constexpr uint32_t kModemTraceFlag = stand_in_at(kStandInLinkSerial, 0x08, 4);  // the link start clears it
constexpr uint32_t kModemCommandLimit = 79;   // longest command text sent
constexpr uint32_t kModemBufferBytes = 80;
constexpr uint32_t kModemLineBytes = 44, kModemLineLimit = 41;
constexpr uint32_t modem_text(uint32_t i) { return kStandInLinkSerial + 0x800 + kSerialTextBytes * i; }
constexpr uint32_t kModemEscapeText = modem_text(0);
constexpr uint32_t kModemAttentionText = modem_text(1);
constexpr uint32_t kModemSetupTexts = modem_text(2);   // four texts, 64 bytes apart
constexpr uint32_t kModemSetupCount = 4;
constexpr uint32_t kModemDefaultFinalText = modem_text(6);
constexpr uint32_t kModemHangUpText = modem_text(7);
constexpr uint32_t kModemDialText = modem_text(8);     // at most 3 characters
constexpr uint32_t kModemToneText = modem_text(9);
constexpr uint32_t kModemPulseText = modem_text(10);
constexpr uint32_t kModemPreDialText = modem_text(11);
constexpr uint32_t kModemAnswerText = modem_text(12);
constexpr uint32_t kModemOptionText = modem_text(13);
constexpr uint32_t kModemFixedText = modem_text(14);
constexpr uint32_t kModemTerminatorText = modem_text(15);
constexpr uint32_t kModemCancelText = modem_text(16);
constexpr uint32_t kModemTraceEcho = modem_text(17);     // debug lines of the trace
constexpr uint32_t kModemTraceResult = modem_text(18);
constexpr uint32_t kModemTraceAttention = modem_text(19);
constexpr uint32_t kModemTraceAttentionFailed = modem_text(20);
constexpr uint32_t kModemTextCount = 21;
// ModemResultTable: 19 entries of three text addresses (long, short, number), then the count.
constexpr uint32_t kModemResultTable = stand_in_at(kStandInLinkSerial, 0x1000, 19 * 12 + 4);
constexpr uint32_t kModemResultCapacity = 19, kModemResultBytes = 12;
constexpr uint32_t kModemResultCount = kModemResultTable + kModemResultCapacity * kModemResultBytes;
constexpr uint32_t kModemResultTexts = stand_in_at(kStandInLinkSerial, 0x1200, 19 * 3 * 32);
constexpr uint32_t kModemGuardTicks = 105, kModemDrainTicks = 20, kModemEchoTicks = 25, kModemResultTicks = 150;
constexpr uint32_t kModemPollTicks = 25;

void modem_command(GuestCpuState& c);
void modem_read_result(GuestCpuState& c);
void modem_attention(GuestCpuState& c);
void modem_setup(GuestCpuState& c);
void modem_init(GuestCpuState& c);
void modem_hang_up(GuestCpuState& c);
void modem_dial(GuestCpuState& c);
void modem_dial_fixed(GuestCpuState& c);
void modem_dial_blank(GuestCpuState& c);
void modem_answer(GuestCpuState& c);
void modem_send_option(GuestCpuState& c);
void modem_poll_connect(GuestCpuState& c);
void modem_write_fixed(GuestCpuState& c);

// The modem and serial-cable transports: the routines of the two TransportDescriptors (in the
// program image at kModemDescriptor and kSerDescriptor; bound where those tables point) take the
// ChannelEndpoint as their first stack argument; the session openers and the hang-up service have
// placed entries.
constexpr uint32_t kModemOpenSession = placed_routine(kPlacedCodeLinkSerial, 96);  // endpoint, flags, checksum, size, window
constexpr uint32_t kSerOpenSession = placed_routine(kPlacedCodeLinkSerial, 97);
constexpr uint32_t kModemHangUpService = placed_routine(kPlacedCodeLinkSerial, 98);  // service tick routine
// ChannelEndpoint words from offset 36 that belong to these transports.
constexpr uint32_t kEpLineConnected = 36, kEpLinePort = 40, kEpLineOption = 44, kEpLineRate = 48;
constexpr uint32_t kEpLineParity = 52, kEpLineStopBits = 56, kEpLineDataBits = 60, kEpLineOptionSwitch = 64;
constexpr uint32_t kEpLineTone = 68, kEpLineInit = 72, kEpLinePrefix = 76, kEpLineNumber = 80;
// Bit n: serial port n waits for the hang-up service.
constexpr uint32_t kModemHangUpPorts = stand_in_at(kStandInLinkSerial, 0x0C, 4);
constexpr uint32_t kLineTextOpenFailed = modem_text(21);   // network log: the port did not open (code: error)
constexpr uint32_t kLineTextPort = modem_text(22);         // network log: the port (code: number)
constexpr uint32_t kLineTextSetupFailed = modem_text(23);
constexpr uint32_t kLineTextOptionFailed = modem_text(24);
constexpr uint32_t kSerTextOpenFailed = modem_text(25);
constexpr uint32_t kSerTextPort = modem_text(26);
constexpr uint32_t kSerTextDebugOpenFailed = modem_text(27);  // debug text screen: error
constexpr uint32_t kLineTextCount = 7;

void modem_connect(GuestCpuState& c);
void modem_close(GuestCpuState& c);
void modem_alive(GuestCpuState& c);
void modem_room(GuestCpuState& c);
void modem_pending(GuestCpuState& c);
void modem_read(GuestCpuState& c);
void modem_write(GuestCpuState& c);
void ser_connect(GuestCpuState& c);
void ser_close(GuestCpuState& c);
void ser_alive(GuestCpuState& c);
void ser_room(GuestCpuState& c);
void ser_pending(GuestCpuState& c);
void ser_read(GuestCpuState& c);
void ser_write(GuestCpuState& c);
void modem_hang_up_service(GuestCpuState& c);
void modem_open_session(GuestCpuState& c);
void ser_open_session(GuestCpuState& c);

// Opening a two-player line link and the name exchange (every register but eax kept).
constexpr uint32_t kLinkLineConnect = 0x451660;       // eax = the link mode (2, 3) or 0
constexpr uint32_t kLinkOpenLine = 0x451320;          // eax = the channel or 0
constexpr uint32_t kLinkSetupLineChannel = 0x45147C;
constexpr uint32_t kLinkLineEscCheck = 0x451450;      // eax = 1 when Esc was pressed
constexpr uint32_t kLinkOnNameMessage = 0x45156C;     // kind 9: edx = the message
constexpr uint32_t kLinkSendOwnName = 0x451608;
// LinkSettings (kLinkSettings, 190 bytes of the saved configuration): its fields.
constexpr uint32_t kLsName = 0, kLsRate = 40, kLsPort = 42, kLsInterrupt = 44, kLsTone = 46, kLsConnectionType = 48;
constexpr uint32_t kLsInit = 50, kLsPrefix = 110, kLsNumber = 150;
constexpr uint32_t kLsNumberBytes = 40;
// The line link's words.
constexpr uint32_t kLinkLineChannel = 0x50A5DC;       // LinkChannel 0 (84 bytes)
constexpr uint32_t kLinkLineChannelName = 0x50A978;   // 9 bytes: the joining machine's name on the host
constexpr uint32_t kLinkEscAbort = 0x513E48;          // i32
constexpr uint32_t kLinkRoleClash = 0x513E44;         // i32
constexpr uint32_t kLinkNameReceived = 0x50A5BE;      // i16
constexpr uint32_t kLinkLineWaitTicks = 6000;
// Popup texts of the game, first and second language.
constexpr uint32_t kLineTextStart = 0x4B0AA0, kLineTextStartSecond = 0x4B0ABC;
constexpr uint32_t kLineTextSuccess = 0x4B0AD4, kLineTextSuccessSecond = 0x4B0AEC;
constexpr uint32_t kLineTextEsc = 0x4B0B04, kLineTextEscSecond = 0x4B0B1C;
constexpr uint32_t kLineTextTwoHosts = 0x4B0B30, kLineTextTwoHostsSecond = 0x4B0B4C;    // first: a format
constexpr uint32_t kLineTextTwoGuests = 0x4B0B68, kLineTextTwoGuestsSecond = 0x4B0B84;  // first: a format
constexpr uint32_t kLineTextFailed = 0x4B0BA4, kLineTextFailedSecond = 0x4B0BB8;

void link_line_connect(GuestCpuState& c);
void link_open_line(GuestCpuState& c);
void link_setup_line_channel(GuestCpuState& c);
void link_line_esc_check(GuestCpuState& c);
void link_on_name_message(GuestCpuState& c);
void link_send_own_name(GuestCpuState& c);

void serial_open(GuestCpuState& c);
void serial_is_open(GuestCpuState& c);
void serial_configure(GuestCpuState& c);
void serial_set_option(GuestCpuState& c);
void serial_flush_rx(GuestCpuState& c);
void serial_flush_tx(GuestCpuState& c);
void serial_raise_dtr(GuestCpuState& c);
void serial_lower_dtr(GuestCpuState& c);
void serial_tx_free(GuestCpuState& c);
void serial_tx_pending(GuestCpuState& c);
void serial_rx_available(GuestCpuState& c);
void serial_write(GuestCpuState& c);
void serial_write_whole(GuestCpuState& c);
void serial_write_wait(GuestCpuState& c);
void serial_peek(GuestCpuState& c);
void serial_read(GuestCpuState& c);
void serial_read_exact(GuestCpuState& c);
void serial_read_wait(GuestCpuState& c);
void serial_read_blocking(GuestCpuState& c);
void serial_carrier(GuestCpuState& c);
void serial_status(GuestCpuState& c);
void serial_fill_test(GuestCpuState& c);
void serial_close(GuestCpuState& c);
void serial_close_all(GuestCpuState& c);
void serial_post_command(GuestCpuState& c);
void serial_reader_main(GuestCpuState& c);
void serial_wait_activity(GuestCpuState& c);
void serial_finish_io(GuestCpuState& c);
void serial_start_io(GuestCpuState& c);

void link_read_modem_list(GuestCpuState& c);
void parse_modem_list(GuestCpuState& c);
void check_baud_rate(GuestCpuState& c);

void link_serial_stand_in_write();

extern const RoutineRow link_serial_routines[];
extern const ImageBoundRow link_serial_image_bound[];
extern const size_t link_serial_image_bound_count;
extern const size_t link_serial_routine_count;

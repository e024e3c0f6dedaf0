/*
 * Pairs each of the session channels' entry addresses with the host routine that implements it and
 * a name, so that whoever reads the table can match a guest address to its code. It holds data
 * only, and a routine's address, function and name have to stay together in one row.
 */
#include "game/link/session/sess_chan_routines.h"
#include "host/runtime/routine_table.h"

// A namespace-scope const has internal linkage in C++, so the extern is what lets other source
// files link to the table.
extern const RoutineRow sess_channels_routines[] = {
    {kSessChannelsInit, sess_channels_init, "sess_channels_init"},
    {kSessChannelsShutdown, sess_channels_shutdown, "sess_channels_shutdown"},
    {kSessOpenChannel, sess_open_channel, "sess_open_channel"},
    {kSessCloseChannel, sess_close_channel, "sess_close_channel"},
    {kSessSend, sess_send, "sess_send"},
    {kSessReceivePacket, sess_receive_packet, "sess_receive_packet"},
    {kSessChannelsVisit, sess_channels_visit, "sess_channels_visit"},
    {kChanNoOp, chan_no_op, "chan_no_op"},
    {kSessChannelsTick, sess_channels_tick, "sess_channels_tick"},
    {kChanPump, chan_pump, "chan_pump"},
    {kChanResendDue, chan_resend_due, "chan_resend_due"},
    {kChanPacketKey, chan_packet_key, "chan_packet_key"},
    {kSeqExtend, seq_extend, "seq_extend"},
    {kChanFillPacket, chan_fill_packet, "chan_fill_packet"},
    {kChanTransmit, chan_transmit, "chan_transmit"},
    {kChanAckByte, chan_ack_byte, "chan_ack_byte"},
    {kChanPutSum, chan_put_sum, "chan_put_sum"},
    {kChanCheckSum, chan_check_sum, "chan_check_sum"},
    {kChanSendControl, chan_send_control, "chan_send_control"},
    {kChanNakMissing, chan_nak_missing, "chan_nak_missing"},
    {kChanReadInput, chan_read_input, "chan_read_input"},
    {kChanParseFrame, chan_parse_frame, "chan_parse_frame"},
    {kChanHandleAck, chan_handle_ack, "chan_handle_ack"},
    {kChanHandleNak, chan_handle_nak, "chan_handle_nak"},
    {kChanPeerLost, chan_peer_lost, "chan_peer_lost"},
    {kSessChannelDescribe, sess_channel_describe, "sess_channel_describe"},
    {kSessChannelListKeys, sess_channel_list_keys, "sess_channel_list_keys"},
};
// The array's length is known only here, beside its initialiser. Dividing the sizes keeps the
// count right when a row is added: 27 rows now give 27.
extern const size_t sess_channels_routine_count = sizeof sess_channels_routines / sizeof sess_channels_routines[0];

/*
 * Decodes an incoming SNMP message into an snmp_message and encodes its response in the same
 * wrapper. snmp_message_decode reads only the outer SEQUENCE and the version, then hands the whole
 * buffer to that version's wrapper decoder. The wrapper decoder starts again from the first byte
 * and fills the community, the context fields and the record. For any PDU other than a response it
 * also claims a request slot. On the way back, snmp_response_encode frees that slot by index to
 * recover the message id, then writes the PDU, the wrapper fields and the headers backwards into
 * an encoding stream. The agent's threads share the slot array, and it is claimed and released
 * with atomic operations.
 */
#include "ntcip/snmp/snmp_message.h"

#include <cstring>

#include "frame/trace/trace.h"
#include "ntcip/snmp/snmp_counters.h"

namespace {


// The stream encodes backwards: the INTEGER content goes in first, and then the header is written
// in front of it, sized against end, the content's end mark.
int uint_field_encode(asn1_stream* s, uint32_t value)
{
    uint8_t* end = nullptr;
    return g_asn1_uint_encode(s, &end, value) && g_asn1_header_encode(s, end, ASN1_UNI, ASN1_PRI, ASN1_INT);
}

// An OCTET STRING into a NUL-terminated buffer of size bytes; a longer
// string refuses the message rather than being cut.
int string_field_decode(asn1_stream* s, char* buffer, uint32_t size, uint32_t* length)
{
    uint8_t* end = nullptr;
    *length = 0;
    // Both outputs are cleared before any check, so a failed decode leaves an empty string rather
    // than text from an earlier message.
    buffer[0] = 0;
    if (!g_asn1_expect_header(s, &end, ASN1_UNI, ASN1_PRI, ASN1_OTS))
        return 0;
    // At most size - 1 bytes are accepted, which keeps one byte for the NUL. With
    // SNMP_COMMUNITY_SIZE 52, a 51-byte community fits and a 52-byte one fails the whole message.
    if (!g_asn1_octets_decode(s, end, reinterpret_cast<uint8_t*>(buffer), size - 1, length))
        return 0;
    buffer[*length] = 0;
    return 1;
}

int string_field_encode(asn1_stream* s, const char* bytes, uint32_t length, uint32_t size)
{
    uint8_t* end = nullptr;
    // This mirrors the decode limit: with size 52 a length of 51 is written and 52 is refused, so
    // only strings that string_field_decode could have stored are encoded.
    if (length >= size)
        return 0;
    return g_asn1_octets_encode(s, &end, reinterpret_cast<const uint8_t*>(bytes), length) &&
           g_asn1_header_encode(s, end, ASN1_UNI, ASN1_PRI, ASN1_OTS);
}

// SEQUENCE { INTEGER version, OCTET STRING community, PDU } of SNMPv1 and SNMPv2c.
int community_message_decode(snmp_message* m, const uint8_t* data, uint32_t length, bool v2)
{
    asn1_stream s;
    uint8_t* end = nullptr;
    g_asn1_open(&s, const_cast<uint8_t*>(data), length, ASN1_DECODE);
    if (!g_asn1_expect_header(&s, &end, ASN1_UNI, ASN1_CON, ASN1_SEQ) || !g_asn1_uint_field_decode(&s, &m->version))
        return 0;
    if (!string_field_decode(&s, m->community, SNMP_COMMUNITY_SIZE, &m->community_length))
        return 0;
    // The v2 flag, not the version just read, picks the PDU decoder. Version 1 fills the whole
    // record, while v2 fills only its request member.
    int ok = v2 ? g_snmp_pdu_v2_decode(&s, &m->record.request) : g_snmp_pdu_v1_decode(&s, &m->record);
    // The outer SEQUENCE must end exactly after the PDU, so trailing bytes inside it fail the
    // decode.
    return ok && g_asn1_eoc_decode(&s, end);
}

// After a clean decode: a response takes no slot, anything else one slot.
int take_slot(snmp_message* m, snmp_request_slot* slots, uint32_t message_id)
{
    // A response PDU gets message id all ones and no slot, so it never competes for the
    // SNMP_REQUEST_SLOTS slots. Any other PDU fails the decode when every slot is taken.
    if (m->record.pdu_type == SNMP_PDU_RESPONSE) {
        m->message_id = 0xFFFFFFFF;
        return 1;
    }
    m->message_id = message_id;
    m->slot = snmp_request_slot_alloc(slots, message_id);
    return m->slot != SNMP_NO_SLOT;
}

// This clears every wrapper field a previous message could have left in m. It does not touch
// version, which the caller keeps or sets.
void reset_wrapper(snmp_message* m, uint32_t version_tag, uint32_t wrapper_tag)
{
    m->version_tag = version_tag;
    m->flags = 0;
    m->wrapper_tag = wrapper_tag;
    m->community[0] = 0;
    m->community_length = 0;
    std::memset(m->context_engine_id, 0, sizeof m->context_engine_id);
    std::memset(m->context_name, 0, sizeof m->context_name);
    m->context_engine_id_length = 0;
    m->context_name_length = 0;
    m->message_id = 0;
    m->slot = SNMP_NO_SLOT;
}

// Counts snmpInASNParseErrs and returns 0, so a failing decoder can simply return parse_error().
int parse_error()
{
    snmp_counter_add(snmp_counter::snmpInASNParseErrs);
    return 0;
}

// Whether the response encoder of the message's version takes its wrapper.
bool v1_answerable(const snmp_message* m)
{
    // Accepts version_tag 1 (as the v1 decoder sets it) or 0, together with flags 0 and
    // wrapper_tag 0.
    return (m->version_tag == 0 || m->version_tag == 1) && m->flags == 0 && m->wrapper_tag == 0;
}

bool v2_answerable(const snmp_message* m)
{
    // Only version field 1 passes, so a message decoded with version 2 is never answerable even
    // though it shares the SNMPv2c decoder.
    return m->version == 1 && m->version_tag <= 2 && m->flags == 0 && m->wrapper_tag == 2;
}

bool v3_answerable(const snmp_message* m)
{
    // For version 3, wrapper_tag holds the decoded msgVersion, so only msgVersion 2 passes.
    // version_tag may be 0, as the v3 decoder sets it, or any value above 2.
    return m->version_tag != 1 && m->version_tag != 2 && m->wrapper_tag == 2;
}

}  // namespace

bool snmp_message_answerable(const snmp_message* m)
{
    // Dispatches on the version read by snmp_message_decode; any version above 3 is not
    // answerable.
    switch (m->version) {
    case 0:
        return v1_answerable(m);
    case 1:
    case 2:
        return v2_answerable(m);
    case 3:
        return v3_answerable(m);
    default:
        return false;
    }
}

int snmp_request_slot_alloc(snmp_request_slot* slots, uint32_t message_id)
{
    // The scan starts at index 0, so the lowest free slot wins. The compare-exchange only succeeds
    // while in_use is still 0, so two threads cannot both claim one slot.
    for (int i = 0; i < SNMP_REQUEST_SLOTS; ++i) {
        uint8_t expected = 0;
        if (__atomic_compare_exchange_n(&slots[i].in_use, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
            slots[i].message_id = message_id;
            return i;
        }
    }
    return SNMP_NO_SLOT;
}

int snmp_request_slot_free(snmp_request_slot* slots, int index, uint32_t* message_id)
{
    // An index out of range, including SNMP_NO_SLOT, or a slot not in use returns 0 and leaves
    // message_id untouched.
    if (index < 0 || index >= SNMP_REQUEST_SLOTS || !__atomic_load_n(&slots[index].in_use, __ATOMIC_ACQUIRE))
        return 0;
    *message_id = slots[index].message_id;
    // The id is read before the release store, because once the slot is released another thread
    // may claim it and overwrite message_id.
    __atomic_store_n(&slots[index].in_use, 0, __ATOMIC_RELEASE);
    return 1;
}

int snmp_message_decode(snmp_message* m, const uint8_t* data, uint32_t length, snmp_request_slot* slots)
{
    // The context fields and the slot are cleared before any check, so even an oversized message
    // leaves m with no slot to free.
    std::memset(m->context_engine_id, 0, sizeof m->context_engine_id);
    std::memset(m->context_name, 0, sizeof m->context_name);
    m->context_engine_id_length = 0;
    m->context_name_length = 0;
    m->slot = SNMP_NO_SLOT;
    // Every call counts as an incoming packet, including calls rejected just below.
    snmp_counter_add(snmp_counter::snmpInPkts);
    // Oversized input or a null buffer with a nonzero length is dropped without counting a parse
    // error.
    if ((data == nullptr && length != 0) || length > SNMP_MAX_MESSAGE)
        return 0;

    asn1_stream s;
    uint8_t* end = nullptr;
    uint32_t version = 0;
    g_asn1_open(&s, const_cast<uint8_t*>(data), length, ASN1_DECODE);
    // Only the outer header and version are read here. Each wrapper decoder reopens the buffer
    // from the first byte.
    if (!g_asn1_expect_header(&s, &end, ASN1_UNI, ASN1_CON, ASN1_SEQ) || !g_asn1_uint_field_decode(&s, &version))
        return parse_error();
    m->version = version;
    switch (version) {
    case 0:
        return snmp_v1_message_decode(m, data, length, slots);
    case 1:
    case 2:
        return snmp_v2_message_decode(m, data, length, slots);
    case 3:
        return snmp_v3_message_decode(m, data, length, slots);
    default:
        // Only versions that no wrapper takes are bad ones.
        snmp_counter_add(snmp_counter::snmpInBadVersions);
        return 0;
    }
}

int snmp_v1_message_decode(snmp_message* m, const uint8_t* data, uint32_t length, snmp_request_slot* slots)
{
    // version_tag 1 and wrapper_tag 0 are exactly what v1_answerable expects.
    reset_wrapper(m, 1, 0);
    if (!community_message_decode(m, data, length, false))
        return parse_error();
    // Only the SNMPv1 path counts incoming responses in snmpInGetResponses.
    if (m->record.pdu_type == SNMP_PDU_RESPONSE)
        snmp_counter_add(snmp_counter::snmpInGetResponses);
    return take_slot(m, slots, 0);
}

int snmp_v2_message_decode(snmp_message* m, const uint8_t* data, uint32_t length, snmp_request_slot* slots)
{
    // version_tag 2 and wrapper_tag 2 are what v2_answerable expects. m->version keeps the 1 or 2
    // set by the dispatcher.
    reset_wrapper(m, 2, 2);
    if (!community_message_decode(m, data, length, true))
        return parse_error();
    return take_slot(m, slots, 0);
}

int snmp_v3_message_decode(snmp_message* m, const uint8_t* data, uint32_t length, snmp_request_slot* slots)
{
    reset_wrapper(m, 0, 0);
    // reset_wrapper leaves version alone, so it is set here for callers that reach this decoder
    // directly.
    m->version = 3;
    asn1_stream s;
    uint8_t* end = nullptr;
    uint8_t* global_end = nullptr;
    uint8_t* scoped_end = nullptr;
    uint8_t* flags_end = nullptr;
    uint32_t message_id = 0, unused = 0;
    g_asn1_open(&s, const_cast<uint8_t*>(data), length, ASN1_DECODE);
    // Layout read in order: the outer SEQUENCE, then msgVersion into wrapper_tag, then
    // msgGlobalData with msgID, msgMaxSize, msgFlags and msgSecurityModel. After that come
    // msgSecurityParameters as a string into community, and finally the scoped PDU with context
    // engine id, context name and PDU. msgMaxSize, msgFlags and the security model are read and
    // dropped; the flag octets go to a null target. Each eoc check requires its SEQUENCE to end
    // exactly there.
    bool ok = g_asn1_expect_header(&s, &end, ASN1_UNI, ASN1_CON, ASN1_SEQ) && g_asn1_uint_field_decode(&s, &m->wrapper_tag) &&
              g_asn1_expect_header(&s, &global_end, ASN1_UNI, ASN1_CON, ASN1_SEQ) && g_asn1_uint_field_decode(&s, &message_id) &&
              g_asn1_uint_field_decode(&s, &unused) &&  // msgMaxSize
              g_asn1_expect_header(&s, &flags_end, ASN1_UNI, ASN1_PRI, ASN1_OTS) &&
              g_asn1_octets_decode(&s, flags_end, nullptr, UINT32_MAX, &unused) &&  // msgFlags
              g_asn1_uint_field_decode(&s, &unused) &&                                    // msgSecurityModel
              g_asn1_eoc_decode(&s, global_end) &&
              string_field_decode(&s, m->community, SNMP_COMMUNITY_SIZE, &m->community_length) &&
              g_asn1_expect_header(&s, &scoped_end, ASN1_UNI, ASN1_CON, ASN1_SEQ) &&
              string_field_decode(&s, m->context_engine_id, SNMP_CONTEXT_SIZE, &m->context_engine_id_length) &&
              string_field_decode(&s, m->context_name, SNMP_CONTEXT_SIZE, &m->context_name_length) &&
              g_snmp_pdu_v2_decode(&s, &m->record.request) && g_asn1_eoc_decode(&s, scoped_end) &&
              g_asn1_eoc_decode(&s, end);
    if (!ok)
        return parse_error();
    // The msgID is stored in the slot so the response can carry it back.
    return take_slot(m, slots, message_id);
}

int snmp_v1_response_encode(asn1_stream* s, const snmp_message* m)
{
    uint8_t* end = nullptr;
    // The end mark of the outer SEQUENCE is placed first. The PDU, the community and version 0
    // then go in front of it, and the SEQUENCE header is sized last against end.
    g_asn1_eoc_encode(s, &end);
    bool ok = v1_answerable(m) && g_snmp_pdu_v1_encode(s, &m->record) &&
              string_field_encode(s, m->community, m->community_length, SNMP_COMMUNITY_SIZE) &&
              uint_field_encode(s, 0) && g_asn1_header_encode(s, end, ASN1_UNI, ASN1_CON, ASN1_SEQ);
    if (!ok)
        monitor_printf_debug("returnResponsePdu: failed when snmpv1_prepare response  msg\n");
    return ok;
}

int snmp_v2_response_encode(asn1_stream* s, const snmp_message* m)
{
    uint8_t* end = nullptr;
    g_asn1_eoc_encode(s, &end);
    // The same backward order as SNMPv1, but with version 1 and the request member of the record.
    return v2_answerable(m) && g_snmp_pdu_v2_encode(s, &m->record.request) &&
           string_field_encode(s, m->community, m->community_length, SNMP_COMMUNITY_SIZE) &&
           uint_field_encode(s, 1) && g_asn1_header_encode(s, end, ASN1_UNI, ASN1_CON, ASN1_SEQ);
}

int snmp_v3_response_encode(asn1_stream* s, const snmp_message* m, uint32_t message_id)
{
    if (!v3_answerable(m))
        return 0;
    // Lengths of SNMP_CONTEXT_SIZE or more could not have come from string_field_decode and are
    // refused before anything is written.
    if (m->context_engine_id_length >= SNMP_CONTEXT_SIZE || m->context_name_length >= SNMP_CONTEXT_SIZE)
        return 0;
    uint8_t* end = nullptr;
    uint8_t* global_end = nullptr;
    uint8_t* flags_end = nullptr;
    // Security model 3 is used for version_tag 0, as the v3 decoder leaves it; any other tag is
    // sent as it stands.
    uint32_t security_model = m->version_tag == 0 ? 3 : m->version_tag;
    g_asn1_eoc_encode(s, &end);
    if (!g_snmp_pdu_v3_encode(s, &m->record.request, reinterpret_cast<const uint8_t*>(m->context_engine_id),
                              m->context_engine_id_length, reinterpret_cast<const uint8_t*>(m->context_name),
                              m->context_name_length))
        return 0;
    if (!string_field_encode(s, m->community, m->community_length, SNMP_COMMUNITY_SIZE))
        return 0;
    g_asn1_eoc_encode(s, &global_end);
    // This runs in reverse wire order: security model, flags as a one-byte OCTET STRING,
    // msgMaxSize SNMP_V3_MAX_SIZE, msgID, the msgGlobalData header, msgVersion 3 and the outer
    // header. The msgID is the argument recovered from the slot, not m->message_id.
    return uint_field_encode(s, security_model) && g_asn1_octets_encode(s, &flags_end, &m->flags, 1) &&
           g_asn1_header_encode(s, flags_end, ASN1_UNI, ASN1_PRI, ASN1_OTS) &&
           uint_field_encode(s, SNMP_V3_MAX_SIZE) && uint_field_encode(s, message_id) &&
           g_asn1_header_encode(s, global_end, ASN1_UNI, ASN1_CON, ASN1_SEQ) && uint_field_encode(s, 3) &&
           g_asn1_header_encode(s, end, ASN1_UNI, ASN1_CON, ASN1_SEQ);
}

int snmp_response_message_encode(const snmp_message* m, uint32_t message_id, uint8_t* buffer, uint32_t size,
                                 uint8_t** start, uint32_t* length)
{
    asn1_stream s;
    // The stream never exceeds SNMP_MAX_MESSAGE, even when the caller's buffer is larger.
    g_asn1_open(&s, buffer, size < SNMP_MAX_MESSAGE ? size : SNMP_MAX_MESSAGE, ASN1_ENCODE);
    int ok = 0;
    switch (m->version) {
    case 0:
        ok = snmp_v1_response_encode(&s, m);
        break;
    case 1:
    case 2:
        ok = snmp_v2_response_encode(&s, m);
        break;
    case 3:
        ok = snmp_v3_response_encode(&s, m, message_id);
        break;
    default:
        break;
    }
    // g_asn1_close runs only after a complete encode. It then reports where the message lies
    // within buffer.
    if (!ok)
        return 0;
    return g_asn1_close(&s, start, length);
}

int snmp_response_encode(snmp_request_slot* slots, const snmp_message* m, uint8_t* buffer, uint32_t size,
                         uint8_t** start, uint32_t* length)
{
    uint32_t message_id = 0;
    // The slot is freed before encoding, so it is released even if encoding then fails. A message
    // without a valid slot, such as a decoded response, is not encoded at all.
    if (!snmp_request_slot_free(slots, m->slot, &message_id))
        return 0;
    return snmp_response_message_encode(m, message_id, buffer, size, start, length);
}

/*
 * Packs and unpacks what the navigation screen shows. The map header and contacts go as
 * differences from a previous copy that the caller supplies, while object names and route entries
 * stand alone and open with their name as a string. A delta decoder therefore has to be given the
 * record as it stood after the last message, since fields that did not change are not sent. Names
 * inside delta records travel as raw bytes, so they are tested for a closing zero after decoding.
 */
#include "netgame/records/nav_records.h"

#include <cstring>

#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/records/control_records.h"
#include "netgame/records/record_tables.h"

namespace {

constexpr FieldMode D = FieldMode::Delta;
constexpr FieldMode NZ = FieldMode::NonZero;
constexpr FieldMode FO = FieldMode::FlagOnly;
constexpr FieldCode P = FieldCode::Plain;
constexpr FieldCode L16 = FieldCode::Log16;
constexpr FieldCode B = FieldCode::Bytes;

// The colours from byte 49 on have no rows, as they are sent separately. Seven bits hold a hull
// percentage and four bits a career of 0..15.
constexpr RecordField kNavHeaderFields[] = {
    {0, 4, 32, D, P},
    {4, 30, 0, D, B},
    {34, 1, 7, D, P},
    {35, 4, 32, D, P},
    {39, 1, 0, FO, P},
    {40, 4, 32, D, P},
    {44, 2, 16, D, P},
    {46, 2, 16, D, P},
    {48, 1, 4, D, P},
};
QV_RECORD_LAYOUT(kNavHeaderLayout, "NavHeader", 61, 9, kNavHeaderFields);

// The id at bytes 0..1 has no row and does not travel with the contact. Radius and hull are 32-bit
// values squeezed into 16 bits, so not every value can come back exactly.
constexpr RecordField kNavObjectFields[] = {
    {2, 2, 16, D, P},
    {4, 2, 16, D, P},
    {6, 2, 16, D, P},
    {8, 2, 16, D, P},
    {10, 4, 16, D, L16},
    {14, 1, 5, D, P},
    {15, 4, 16, D, L16},
    {19, 30, 0, D, B},
};
QV_RECORD_LAYOUT(kNavObjectLayout, "NavObject", 49, 8, kNavObjectFields);

constexpr RecordField kObjectNameFields[] = {
    {30, 2, 16, NZ, P},
    {32, 1, 6, NZ, P},
};
QV_RECORD_LAYOUT(kObjectNameLayout, "ObjectName", 33, 2, kObjectNameFields);

constexpr RecordField kRouteFields[] = {
    {30, 2, 16, NZ, P},
    {32, 4, 32, NZ, P},
};
QV_RECORD_LAYOUT(kRouteLayout, "RouteRecord", 36, 2, kRouteFields);

// The name of a 30-byte field as a string (at most 29 characters and the zero).
void SendName(COMM_HANDLE& handle, const char (&name)[30]) {
    // The extra byte closes a name that fills all 30 bytes.
    char text[31] = {};
    std::memcpy(text, name, sizeof name);
    SendString(handle, text);
}

bool ReceiveName(COMM_HANDLE& handle, char (&name)[30]) {
    std::memset(name, 0, sizeof name);
    if (ReceiveString(handle, name, sizeof name) != 0) {
        handle.FlagOverrun();
        return false;
    }
    return true;
}

// A name that arrived without its closing zero is refused and left empty.
int CheckName(COMM_HANDLE& handle, char (&name)[30]) {
    if (handle.Overrun()) return -1;
    if (!IsTextClosed(name, sizeof name)) {
        // An unclosed name would otherwise stay in the receiver's copy, and reading it as text
        // would run past the field.
        name[0] = 0;
        return RefuseRecord(handle);
    }
    return 0;
}

}  // namespace

// The colours are sent with each header without looking at the previous copy; only the table
// fields are compared. Neither record is changed here, so the caller has to keep the sent header
// as the next previous one.
void EncodeNavHeader(COMM_HANDLE& handle, const NavHeader& header, const NavHeader& previous) {
    for (const PaintColour& colour : header.colours) EncodeShipColors(handle, colour);
    EncodeRecord(handle, kNavHeaderLayout, &header, &previous);
}

// A failure can leave the header partly updated, for instance with new colours and an old range.
int DecodeNavHeader(COMM_HANDLE& handle, NavHeader& header) {
    for (PaintColour& colour : header.colours)
        if (DecodeShipColors(handle, colour) != 0) return -1;
    DecodeRecord(handle, kNavHeaderLayout, &header);
    return CheckName(handle, header.name);
}

// The ids are not compared, so previous must be the copy of this same contact. If only position[0]
// went from 10 to 12, that is the only field sent.
void EncodeNavObject(COMM_HANDLE& handle, const NavObject& contact, const NavObject& previous) {
    EncodeRecord(handle, kNavObjectLayout, &contact, &previous);
}

int DecodeNavObject(COMM_HANDLE& handle, NavObject& contact) {
    DecodeRecord(handle, kNavObjectLayout, &contact);
    return CheckName(handle, contact.name);
}

void EncodeObjectName(COMM_HANDLE& handle, const ObjectNameRecord& record) {
    SendName(handle, record.name);
    EncodeRecord(handle, kObjectNameLayout, &record, nullptr);
}

// The record need not be cleared beforehand: the name is zeroed on reading, and an absent id or
// group reads back as 0. Six bits keep the group within 0..63.
int DecodeObjectName(COMM_HANDLE& handle, ObjectNameRecord& record) {
    if (!ReceiveName(handle, record.name)) return -1;
    DecodeRecord(handle, kObjectNameLayout, &record);
    return handle.Overrun() ? -1 : 0;
}

void EncodeRouteRecord(COMM_HANDLE& handle, const RouteRecord& record) {
    SendName(handle, record.name);
    EncodeRecord(handle, kRouteLayout, &record, nullptr);
}

int DecodeRouteRecord(COMM_HANDLE& handle, RouteRecord& record) {
    if (!ReceiveName(handle, record.name)) return -1;
    DecodeRecord(handle, kRouteLayout, &record);
    return handle.Overrun() ? -1 : 0;
}

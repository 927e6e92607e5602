#pragma once
// The records of the navigation screen: the header (map range and the selected object), one
// contact per object on the map (NavObject), the names of objects the client has not been told
// yet, and the entries of a gate route. The header and contacts are delta records against the
// copies the sender last sent; names and routes are non-zero records.
//
// Decoders answer 0, or -1 when the record ran past the message or arrived with a value that
// does not fit (the handle is then flagged and the message check drops the peer).
#include <cstddef>
#include <cstdint>

#include "universe/services.h"

struct COMM_HANDLE;

#pragma pack(push, 1)
// A navigation contact (49 bytes).
struct NavObject {
    int16_t id;           // 0: -1 free entry
    int16_t position[3];  // 2: relative to the selected object, x 4 / range
    int16_t pictureId;    // 8: icon
    int32_t radius;       // 10: model radius
    uint8_t radiusShift;  // 14
    int32_t hull;         // 15: only for objects of the player's own side, else 0
    char name[30];        // 19: closed by a zero byte
};

// The navigation header (60 bytes and the spare byte of its last colour word).
struct NavHeader {
    int32_t range;           // 0: 25 at entry
    char name[30];           // 4: of the selected object
    uint8_t hullPercent;     // 34
    int32_t closingSpeed;    // 35
    uint8_t farFlag;         // 39: not a neighbour of the own ship
    int32_t distance;        // 40
    int16_t modelId;         // 44
    int16_t pictureId;       // 46
    uint8_t career;          // 48: of the selected object's character
    PaintColour colours[3];  // 49: the last one's spare byte is byte 60
};

// The name of an object for the client's name list (33 bytes).
struct ObjectNameRecord {
    char name[30];     // 0
    int16_t objectId;  // 30
    uint8_t group;     // 32: the object's kind class, 0..63
};

// One entry of a gate route (36 bytes).
struct RouteRecord {
    char name[30];     // 0
    int16_t value;     // 30
    int32_t gateCost;  // 32
};
#pragma pack(pop)

static_assert(sizeof(NavObject) == 49);
static_assert(offsetof(NavObject, name) == 19);
static_assert(offsetof(NavHeader, career) == 48);
static_assert(sizeof(NavHeader) == 61);
static_assert(sizeof(ObjectNameRecord) == 33);
static_assert(sizeof(RouteRecord) == 36);

// Message 25 (after its raw byte and id): the three colour words, then the header against the
// copy last sent. A name without its closing zero refuses the record.
void EncodeNavHeader(COMM_HANDLE& handle, const NavHeader& header, const NavHeader& previous);
int DecodeNavHeader(COMM_HANDLE& handle, NavHeader& header);

// Message 26 (after the raw id): the contact against the entry last sent. A name without its
// closing zero refuses the record.
void EncodeNavObject(COMM_HANDLE& handle, const NavObject& contact, const NavObject& previous);
int DecodeNavObject(COMM_HANDLE& handle, NavObject& contact);

// Message 32: the name as a string, then id and group. A name too long for its field refuses
// the record.
void EncodeObjectName(COMM_HANDLE& handle, const ObjectNameRecord& record);
int DecodeObjectName(COMM_HANDLE& handle, ObjectNameRecord& record);

// Message 107, one per route entry: the name as a string, then value and gate cost. A name too
// long for its field refuses the record.
void EncodeRouteRecord(COMM_HANDLE& handle, const RouteRecord& record);
int DecodeRouteRecord(COMM_HANDLE& handle, RouteRecord& record);

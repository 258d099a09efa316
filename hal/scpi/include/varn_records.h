/*
 * Records and codes that cross every HAL C interface of the system.
 *
 * Plain C (C11 and C++17): every library fills these records and every caller
 * reads them, and the remote HAL protocol carries them byte for byte, so the
 * sizes and field offsets below are part of the wire format.
 */
#ifndef VARN_RECORDS_H
#define VARN_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Field widths, each including the terminating NUL. */
enum {
    VARN_OBJECT_SIZE = 128,
    VARN_VALUE_SIZE = 200,
    VARN_QUALITY_SIZE = 4,
    VARN_TIMESTAMP_SIZE = 25,
    VARN_TYPE_SIZE = 5,
    VARN_UNIT_SIZE = 4,
    VARN_ACCESS_SIZE = 3,
    VARN_PROPERTY_NAME_SIZE = 32
};

/* One item as answered by a get-item call: five NUL-terminated texts. */
typedef struct VarnItem
{
    char object[VARN_OBJECT_SIZE];
    char value[VARN_VALUE_SIZE];
    char quality[VARN_QUALITY_SIZE];
    char timeStampLastRefreshed[VARN_TIMESTAMP_SIZE];
    char timeStampLastChanged[VARN_TIMESTAMP_SIZE];
} VarnItem;

/* What a library knows about one item: type, unit and access. */
typedef struct VarnItemProperty
{
    char object[VARN_OBJECT_SIZE];
    char type[VARN_TYPE_SIZE];
    char unit[VARN_UNIT_SIZE];
    char access[VARN_ACCESS_SIZE];
    char quality[VARN_QUALITY_SIZE];
} VarnItemProperty;

/* One row of a library's constant table of known items. */
typedef struct ItemPropertyRow
{
    char name[VARN_PROPERTY_NAME_SIZE];
    uint32_t dataId;
    uint32_t column;
    uint32_t typeEnum;
    char type[VARN_TYPE_SIZE];
    char unit[VARN_UNIT_SIZE];
    char access[VARN_ACCESS_SIZE];
} ItemPropertyRow;

/* typeEnum values of ItemPropertyRow. */
enum {
    VARN_TYPE_ENUM_UI1 = 0,
    VARN_TYPE_ENUM_UI2_UI4 = 1,
    VARN_TYPE_ENUM_R4 = 2,
    VARN_TYPE_ENUM_STR = 3,
    VARN_TYPE_ENUM_BOOL = 4
};

/* dataId of an item that a library keeps itself, without a device request. */
#define VARN_DATA_ID_LOCAL 0xD8u

/* Item quality texts: always three digits. */
#define VARN_ITEM_QUALITY_INVALID "000"
#define VARN_ITEM_QUALITY_INITIALIZE "001"
#define VARN_ITEM_QUALITY_OK "002"
#define VARN_ITEM_QUALITY_COMMUNICATION_BAD "003"
#define VARN_ITEM_QUALITY_ERROR "004"

/* Result of connect, disconnect and set-item. */
typedef enum VarnResult {
    VARN_OK = 0,
    VARN_ERROR = 1,
    VARN_WRONG_SESSION_NAME = 2,
    VARN_WRONG_USER = 3,
    VARN_WRONG_PASSWORD = 4,
    VARN_NOT_AUTHORIZED = 5,
    VARN_NO_SSL_SUPPORT = 6
} VarnResult;

#ifdef __cplusplus
#define VARN_STATIC_ASSERT static_assert
#else
#define VARN_STATIC_ASSERT _Static_assert
#endif

VARN_STATIC_ASSERT(sizeof(VarnItem) == 382, "VarnItem must be 382 bytes");
VARN_STATIC_ASSERT(offsetof(VarnItem, object) == 0, "VarnItem.object offset");
VARN_STATIC_ASSERT(offsetof(VarnItem, value) == 128, "VarnItem.value offset");
VARN_STATIC_ASSERT(offsetof(VarnItem, quality) == 328, "VarnItem.quality offset");
VARN_STATIC_ASSERT(
    offsetof(VarnItem, timeStampLastRefreshed) == 332, "VarnItem.timeStampLastRefreshed offset");
VARN_STATIC_ASSERT(
    offsetof(VarnItem, timeStampLastChanged) == 357, "VarnItem.timeStampLastChanged offset");

VARN_STATIC_ASSERT(sizeof(VarnItemProperty) == 144, "VarnItemProperty must be 144 bytes");
VARN_STATIC_ASSERT(offsetof(VarnItemProperty, object) == 0, "VarnItemProperty.object offset");
VARN_STATIC_ASSERT(offsetof(VarnItemProperty, type) == 128, "VarnItemProperty.type offset");
VARN_STATIC_ASSERT(offsetof(VarnItemProperty, unit) == 133, "VarnItemProperty.unit offset");
VARN_STATIC_ASSERT(offsetof(VarnItemProperty, access) == 137, "VarnItemProperty.access offset");
VARN_STATIC_ASSERT(offsetof(VarnItemProperty, quality) == 140, "VarnItemProperty.quality offset");

VARN_STATIC_ASSERT(offsetof(ItemPropertyRow, name) == 0, "ItemPropertyRow.name offset");
VARN_STATIC_ASSERT(offsetof(ItemPropertyRow, dataId) == 32, "ItemPropertyRow.dataId offset");
VARN_STATIC_ASSERT(offsetof(ItemPropertyRow, column) == 36, "ItemPropertyRow.column offset");
VARN_STATIC_ASSERT(offsetof(ItemPropertyRow, typeEnum) == 40, "ItemPropertyRow.typeEnum offset");
VARN_STATIC_ASSERT(offsetof(ItemPropertyRow, type) == 44, "ItemPropertyRow.type offset");
VARN_STATIC_ASSERT(offsetof(ItemPropertyRow, unit) == 49, "ItemPropertyRow.unit offset");
VARN_STATIC_ASSERT(offsetof(ItemPropertyRow, access) == 53, "ItemPropertyRow.access offset");

#undef VARN_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* VARN_RECORDS_H */

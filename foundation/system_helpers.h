#pragma once
// Small system services over the platform layer (beside text_services.h and file_search.h): the
// processor's name for the system page, file sizes, the free disk space, the binding table's key-code repair and the
// name-record order of the player lists.
#include <cstddef>
#include <cstdint>

// The processor's name by its vendor and family ("Pentium II", "AMD K6-2 3DNOW!", ... with " MMX"
// when it has MMX); "----" for any other vendor. Returns buffer.
char* GetCPUName(char* buffer, size_t size);
// The same from the identification values: the 12-character vendor text, the signature (leaf
// 1, eax), the feature flags (leaf 1, edx) and, when the processor has leaf 0x80000001, its edx.
void CpuNameFromId(const char vendor[12], uint32_t signature, uint32_t features, bool hasExtended,
                   uint32_t extendedFeatures, char* buffer, size_t size);

// The size of a file in bytes, 0 when it cannot be found.
int64_t FileSizeByName(const char* name);
// The bytes free to the program on the current drive, and the same saturated to 32 bits.
uint64_t FreeDiskBytes();
uint32_t FreeDiskBytes32();

// In a binding table (1,900 bytes: 380 bindings of 5), 254 becomes 208 in the bytes at offsets
// 0 and 2 of each binding; without a table, the live settings' table.
void FixControlBindings(uint8_t* table);
void FixControlBindings();

// The sort order of two 34-byte name records: their texts from byte 4 compared as unsigned
// bytes up to the first difference or the end of the record (-1, 0, 1).
int CompareNameRecords(const void* a, const void* b);

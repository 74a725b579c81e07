// Fixed-width integer names used throughout the program.
#ifndef KV_BASE_TYPES_H
#define KV_BASE_TYPES_H

#include <stddef.h>
#include <stdint.h>

typedef int8_t i8;
typedef uint8_t u8;
typedef int16_t i16;
typedef uint16_t u16;
typedef int32_t i32;
typedef uint32_t u32;
typedef int64_t i64;
typedef uint64_t u64;

// UTF-16 code unit of the program's 16-bit strings.
typedef unsigned short wchar16;

#endif

// The processor family the build targets. The generic code includes a
// family's vector kernels (x86/) only when building for it.
#pragma once

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define KORIN_PROCESSOR_X86 1
#endif

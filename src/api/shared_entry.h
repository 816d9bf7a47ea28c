#pragma once
// Two exported names for one entry point: the second is declared an ELF
// alias of the first, which must be defined in the same file. g++ wants the
// alias to repeat the nothrow it infers for the target; clang++ reads that
// attribute as an exception clause that the header's declaration
// lacks, and needs no such repetition.
#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows the module definition file alone gives the second name
// to the same export: a symbol alias would have to spell the decorated
// __stdcall name. (Programs that link the objects directly, such as unit
// tests, see only the first name there.)
#define KVO_SAME_ENTRY_AS(target)
#elif defined(__clang__)
#define KVO_SAME_ENTRY_AS(target) __attribute__((alias(target)))
#else
#define KVO_SAME_ENTRY_AS(target) __attribute__((alias(target), nothrow))
#endif

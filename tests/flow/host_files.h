// The C runtime's wide-path file calls that the sender uses, declared for a Linux host build of its flow.
#ifndef TLV_TESTS_FLOW_HOST_FILES_H
#define TLV_TESTS_FLOW_HOST_FILES_H

#include <stdio.h>
#include <wchar.h>

// Force-included into sender_flow.cpp of the host stand-in only
// (tests/flow/sender_flow_test.cpp defines them).
FILE *_wfopen(const wchar_t *path, const wchar_t *mode);
FILE *_wfreopen(const wchar_t *path, const wchar_t *mode, FILE *stream);

// In sender_flow.cpp only: its malloc and free, counted by the test. The C
// library's own declarations come first, under their own names.
#ifdef TLV_COUNT_FLOW_BLOCKS
#include <stdlib.h>
#include <cstdlib>
extern "C" void *FlowMalloc(size_t size);
extern "C" void FlowFree(void *block);
#define malloc FlowMalloc
#define free FlowFree
#endif

#endif

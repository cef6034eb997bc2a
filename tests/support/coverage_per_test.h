// Files the coverage counts of a measured sender build, and of the publisher the test program runs itself, by the test that ran them, when a measuring run asks for it.
#ifndef TLV_TESTS_SUPPORT_COVERAGE_PER_TEST_H
#define TLV_TESTS_SUPPORT_COVERAGE_PER_TEST_H

// When the environment names a folder in TLV_COVERAGE_PER_TEST, each test
// sets GCOV_PREFIX for the senders it starts to that folder's subfolder
// named after the test ('/' of a test's name written '~'), so that a sender
// built with gcov's counters writes them there. In the coverage build the
// program's own counted publisher (protocol/tlv_publish.c) is written at the
// end of each test into the same folder, and its counts cleared. The
// mutation run (tools/mutate/run.py) learns so which tests run each line of
// the sender and of the publisher.
// Without the variable nothing changes. Call after InitGoogleTest.
void FileCoveragePerTest();

#endif

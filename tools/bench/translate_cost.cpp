// Instruction-count benchmark of TranslateCommand: runs every translation case under callgrind and dumps the cost of each case separately.
// Usage: valgrind --tool=callgrind --collect-atstart=no \
//          --toggle-collect='TranslateCommand*' translate_cost <translation_cases.txt> <calls per case>
// Each case is translated once untimed (first-touch costs: malloc growth,
// lazy page faults), then the counters are zeroed, the case is translated the
// given number of times and the counters are dumped under the label
// "line <n>", so the instructions per call are the dump's total / calls.
// Outside valgrind the client requests do nothing and it just runs.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <valgrind/callgrind.h>

#include "case_files.h"
#include "command_table.h"

// Keeps the compiler from dropping a result nobody reads.
static volatile uint32_t sink;

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: translate_cost <translation_cases.txt> <calls per case>\n");
        return 2;
    }
    std::vector<TranslationCase> cases;
    std::string error;
    if (!ReadTranslationCases(argv[1], &cases, &error)) {
        fprintf(stderr, "translate_cost: %s\n", error.c_str());
        return 1;
    }
    long calls = atol(argv[2]);
    for (const TranslationCase &testCase : cases) {
        // Item 0 is the program, as in the real process.
        std::vector<char *> items;
        items.push_back((char *)"tlv_send.exe");
        for (const std::string &argument : testCase.arguments) items.push_back((char *)argument.c_str());
        items.push_back(NULL);
        ArgumentList arguments = {(int)testCase.arguments.size() + 1, items.data()};

        TranslationResult warm = TranslateCommand(arguments);
        ReleaseTranslation(&warm);
        CALLGRIND_ZERO_STATS;
        for (long i = 0; i < calls; i++) {
            TranslationResult result = TranslateCommand(arguments);
            sink = MessageParameters(result.command).wParam;
            ReleaseTranslation(&result);
        }
        char label[64];
        snprintf(label, sizeof label, "line %d", testCase.line);
        CALLGRIND_DUMP_STATS_AT(label);
    }
    printf("%zu cases, %ld calls each\n", cases.size(), calls);
    return 0;
}

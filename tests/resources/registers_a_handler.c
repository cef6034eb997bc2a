// A 32-bit program that registers a structured exception handler of its own: the PE header check must see it.
#include <windows.h>

struct Frame {
    struct Frame *next;
    void *handler;
};

static EXCEPTION_DISPOSITION __cdecl PassOn(struct _EXCEPTION_RECORD *record, void *frame, struct _CONTEXT *context,
                                            void *dispatcher) {
    (void)record, (void)frame, (void)context, (void)dispatcher;
    return ExceptionContinueSearch;
}

int main(void) {
    // The handler goes on the thread's exception list at fs:[0] and comes off again.
    struct Frame frame;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(frame.next));
    frame.handler = (void *)PassOn;
    __asm__ volatile("movl %0, %%fs:0" : : "r"(&frame) : "memory");
    __asm__ volatile("movl %0, %%fs:0" : : "r"(frame.next) : "memory");
    return 0;
}

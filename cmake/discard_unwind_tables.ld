/* Linker script added to the default one: drops the C runtime's DWARF unwind tables (.eh_frame) from tlv_send.exe.
 *
 * The program is built without exceptions and nothing in it unwinds: the
 * tables come only from the runtime's own objects (the start-up code, libgcc,
 * libmingw32, libmingwex). Their one reader is the start-up's frame
 * registration, which hands them to an unwinder only when a libgcc DLL is
 * already in the process; with the section dropped it hands over a null
 * pointer, which the unwinder's registration ignores. Dropping the section at
 * link time keeps the sections adjacent in memory, as Windows' loader
 * requires, and the header as the linker writes it (no time stamp); removing
 * it from the finished file afterwards would do neither. */
SECTIONS
{
    /DISCARD/ : { *(.eh_frame) }
}
INSERT BEFORE .text;

/* Linker script of the 32-bit tlv_send.exe: its sections, with the writable data laid out after the import tables and the C runtime's unwind tables dropped.
 *
 * It replaces the toolchain's default script (ld --verbose prints that one)
 * and differs from it in two things only; everything else is laid out as
 * there, under the same symbol names, because the C runtime's start-up finds
 * its tables by them.
 *
 * 1. The writable data: the program's and the runtime's variables (.data),
 *    the runtime's tables of initializers and TLS callbacks (.CRT) and the
 *    TLS template (.tls) follow the import tables inside .idata, which the
 *    loader already maps writable, instead of three sections of their own.
 *    Together they are about a hundred bytes; each section of its own is
 *    padded to the file alignment, 512 bytes, so the three cost 1536 bytes
 *    of padding. The import directory stays at the start of .idata, where
 *    the linker points it; the read-only data stays in .rdata, and no section
 *    is both writable and executable. The section must keep the name .idata:
 *    the linker writes the import directory only for a section of that name.
 *    The TLS template holds only the runtime's two markers (_tls_start,
 *    _tls_end): the compiler keeps thread-local variables in the runtime's
 *    emulation, so nothing is addressed relative to the template's section.
 * 2. The C runtime's DWARF unwind tables (.eh_frame) are dropped. The program
 *    is built without exceptions and nothing in it unwinds: the tables come
 *    only from the runtime's own objects (the start-up code, libgcc,
 *    libmingw32, libmingwex). Their one reader is the start-up's frame
 *    registration, which hands them to an unwinder only when a libgcc DLL is
 *    already in the process; with the section dropped it hands over a null
 *    pointer, which the unwinder's registration ignores.
 *
 * Laying the sections out at link time keeps them adjacent in memory, as
 * Windows' loader requires, and the header as the linker writes it (no time
 * stamp); moving them in the finished file afterwards would do neither. The
 * file is linked stripped (-s), so no debugging sections are placed here.
 * tests/resources/check_pe_headers.py reads the result back from the file:
 * the sections, the import and TLS directories, the initializer tables. */
SECTIONS
{
    . = SIZEOF_HEADERS;
    . = ALIGN(__section_alignment__);
    .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
    {
        KEEP (*(SORT_NONE(.init)))
        *(.text)
        *(SORT(.text$*))
        *(.text.*)
        *(.gnu.linkonce.t.*)
        *(.glue_7t)
        *(.glue_7)
        /* The constructor and destructor lists of libgcc's start-up, each
           between a -1 and a 0. Defined here, not provided: libgcc declares
           them as common symbols that these must override. */
        ___CTOR_LIST__ = .;
        __CTOR_LIST__ = .;
        LONG (-1);
        KEEP (*(.ctors));
        KEEP (*(.ctor));
        KEEP (*(SORT_BY_NAME(.ctors.*)));
        LONG (0);
        ___DTOR_LIST__ = .;
        __DTOR_LIST__ = .;
        LONG (-1);
        KEEP (*(.dtors));
        KEEP (*(.dtor));
        KEEP (*(SORT_BY_NAME(.dtors.*)));
        LONG (0);
        KEEP (*(SORT_NONE(.fini)))
        *(.gcc_exc)
        PROVIDE (etext = .);
        PROVIDE (_etext = .);
        KEEP (*(.gcc_except_table))
    }
    .rdata BLOCK(__section_alignment__) :
    {
        *(.rdata)
        *(SORT(.rdata$*))
        . = ALIGN(4);
        __rt_psrelocs_start = .;
        KEEP (*(.rdata_runtime_pseudo_reloc))
        __rt_psrelocs_end = .;
    }
    __rt_psrelocs_size = __rt_psrelocs_end - __rt_psrelocs_start;
    ___RUNTIME_PSEUDO_RELOC_LIST_END__ = .;
    __RUNTIME_PSEUDO_RELOC_LIST_END__ = .;
    ___RUNTIME_PSEUDO_RELOC_LIST__ = . - __rt_psrelocs_size;
    __RUNTIME_PSEUDO_RELOC_LIST__ = . - __rt_psrelocs_size;
    .pdata BLOCK(__section_alignment__) :
    {
        KEEP (*(.pdata*))
    }
    .bss BLOCK(__section_alignment__) :
    {
        __bss_start__ = .;
        *(.bss)
        *(COMMON)
        __bss_end__ = .;
    }
    .edata BLOCK(__section_alignment__) :
    {
        *(.edata)
    }
    /DISCARD/ :
    {
        *(.eh_frame)
        *(.debug$S)
        *(.debug$T)
        *(.debug$F)
        *(.drectve)
        *(.note.GNU-stack)
        *(.gnu.lto_*)
    }
    .idata BLOCK(__section_alignment__) :
    {
        /* The import tables first, in the order the linker's import code
           expects: descriptors, their zero terminator, lookup tables,
           address table, hints and names, DLL names. */
        KEEP (SORT(*)(.idata$2))
        KEEP (SORT(*)(.idata$3))
        LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
        KEEP (SORT(*)(.idata$4))
        __IAT_start__ = .;
        KEEP (SORT(*)(.idata$5))
        __IAT_end__ = .;
        KEEP (SORT(*)(.idata$6))
        KEEP (SORT(*)(.idata$7))
        /* Then the writable data (see the top of this file). */
        . = ALIGN(16);
        __data_start__ = .;
        *(.data)
        *(.data2)
        *(SORT(.data$*))
        KEEP (*(.jcr))
        __data_end__ = .;
        *(.data_cygwin_nocopy)
        /* The runtime's tables: each group sorted by name, so that its
           first and last markers (__xc_a .. __xc_z, __xi_a .. __xi_z,
           __xl_a .. __xl_z, __xd_a .. __xd_z) bracket its entries. */
        ___crt_xc_start__ = .;
        KEEP (*(SORT(.CRT$XC*)))
        ___crt_xc_end__ = .;
        ___crt_xi_start__ = .;
        KEEP (*(SORT(.CRT$XI*)))
        ___crt_xi_end__ = .;
        ___crt_xl_start__ = .;
        KEEP (*(SORT(.CRT$XL*)))
        ___crt_xp_start__ = .;
        KEEP (*(SORT(.CRT$XP*)))
        ___crt_xp_end__ = .;
        ___crt_xt_start__ = .;
        KEEP (*(SORT(.CRT$XT*)))
        ___crt_xt_end__ = .;
        KEEP (*(SORT(.CRT$XD*)))
        /* The TLS template: the loader copies it from _tls_start to
           _tls_end for each thread, wherever it lies. */
        ___tls_start__ = .;
        KEEP (*(.tls$AAA))
        KEEP (*(.tls))
        KEEP (*(.tls$))
        KEEP (*(SORT(.tls$*)))
        KEEP (*(.tls$ZZZ))
        ___tls_end__ = .;
    }
    PROVIDE (end = .);
    PROVIDE (_end = .);
    __end__ = .;
    .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
    {
        KEEP (*(.rsrc))
        KEEP (*(.rsrc$*))
    }
    .reloc BLOCK(__section_alignment__) :
    {
        *(.reloc)
    }
}

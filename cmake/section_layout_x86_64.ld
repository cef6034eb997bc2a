/* Linker script of the 64-bit tlv_send.exe: the layout of section_layout_i686.ld, with the 64-bit format's differences, the writable data after the import tables and the C runtime's unwind tables dropped.
 *
 * section_layout_i686.ld says why the writable data (.data, .CRT, .tls)
 * follows the import tables inside .idata and why .eh_frame is dropped; the
 * same holds here. What differs is the toolchain's own 64-bit layout, kept
 * as it has it: the constructor lists' entries are 8 bytes, the import
 * lookup tables 8-byte aligned, and .pdata and .xdata, which Windows reads
 * to walk 64-bit stacks, stay sections of their own (read-only). */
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
        . = ALIGN(8);
        /* The constructor and destructor lists of libgcc's start-up, each
           between a -1 and a 0. Defined here, not provided: libgcc declares
           them as common symbols that these must override. */
        ___CTOR_LIST__ = .;
        __CTOR_LIST__ = .;
        LONG (-1); LONG (-1);
        KEEP (*(.ctors));
        KEEP (*(.ctor));
        KEEP (*(SORT_BY_NAME(.ctors.*)));
        LONG (0); LONG (0);
        ___DTOR_LIST__ = .;
        __DTOR_LIST__ = .;
        LONG (-1); LONG (-1);
        KEEP (*(.dtors));
        KEEP (*(.dtor));
        KEEP (*(SORT_BY_NAME(.dtors.*)));
        LONG (0); LONG (0);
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
    .xdata BLOCK(__section_alignment__) :
    {
        KEEP (*(.xdata*))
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
        . = ALIGN(8);
        KEEP (SORT(*)(.idata$4))
        __IAT_start__ = .;
        SORT(*)(.idata$5)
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

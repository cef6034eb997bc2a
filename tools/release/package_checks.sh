# Checks shared by check_release.sh and check_selftest_kit.py; sourced by the one and run through sh by the other, each defining ok() and fail().

# Unpacks ZIP into FOLDER as a user would and sets top to the one folder it
# must hold, named as the zip is; stops the check when it is not so.
unpack_one_folder() {   # zip folder
    unzip -q "$1" -d "$2" || { fail "unzip could not unpack $1"; exit 1; }
    top=$(basename "$1" .zip)
    if [ "$(ls -A "$2")" != "$top" ]; then
        fail "the zip does not hold exactly one folder $top/: $(ls -A "$2" | tr '\n' ' ')"
        exit 1
    fi
}

# SHA256SUMS in FOLDER holds, and lists exactly every other file there.
check_sums() {   # folder
    listed=$(cd "$1" && cut -c67- SHA256SUMS | sort)
    present=$(cd "$1" && find . -type f ! -path ./SHA256SUMS | sed 's|^\./||' | sort)
    if ! (cd "$1" && sha256sum -c --quiet --strict SHA256SUMS); then
        fail "sha256sum -c SHA256SUMS fails inside $(basename "$1")/"
    elif [ "$listed" != "$present" ]; then
        fail "SHA256SUMS does not list exactly the other files: listed [$(echo $listed)], present [$(echo $present)]"
    else
        ok "sha256sum -c SHA256SUMS passes in $(basename "$1")/ and covers all $(echo "$present" | wc -l) other files"
    fi
}

# A text for Windows editors: every line, the last one too, ends in CR LF.
check_crlf() {   # file
    lines=$(tr -cd '\n' <"$1" | wc -c)
    crlf_lines=$(grep -c "$(printf '\r')\$" "$1" || true)
    if [ "$lines" -gt 0 ] && [ "$lines" = "$crlf_lines" ] && [ -z "$(tail -c 1 "$1" | tr -d '\n')" ]; then
        ok "$(basename "$1"): all $lines lines end in CR LF"
    else
        fail "$(basename "$1"): $crlf_lines of $lines lines end in CR LF, or the last line has no ending"
    fi
}

# The checkout's sources as they are in the working tree (tracked files, and
# untracked ones that are not ignored; never build/), copied into FOLDER.
copy_sources() {   # source folder
    mkdir -p "$2"
    git -C "$1" ls-files -z --cached --others --exclude-standard |
        xargs -0 sh -c 'for f; do case $f in build/*) ;; *) [ -e "$f" ] && printf "%s\0" "$f";; esac; done' sh |
        (cd "$1" && tar --null -T - -cf -) | tar -xf - -C "$2"
}

#!/bin/sh
# Vaskrel installer: this script followed by its payload (a gzip-compressed tar of the
# programs). packaging/makepackage.sh fills in the three values below and appends the payload.
VASKREL_PACKAGE_VERSION=@VERSION@
PAYLOAD_SHA256=@SHA256@
PAYLOAD_OFFSET=@OFFSET@
#
#   vaskrel-VERSION.run /verysilent /dir=FOLDER/
#
# Installs the programs into FOLDER (created when missing). The checksum of the payload is
# checked before anything is touched; the files are unpacked into a private folder inside
# FOLDER and then put in place one by one by renaming, each step atomic, the previous files
# kept until every new one is in place (and put back when one fails). A running program of the
# folder keeps running on its old file. Exit status 0 only when every file is in place; 2 for
# wrong arguments; 3 for a damaged package; 4 for a folder that cannot be made or written; 5
# when the files could not be put in place (the previous ones are back); 6 when, besides,
# the previous ones could not all be put back.
#
# /dir= may be given in double quotes (/dir="FOLDER/"). Without /verysilent the installer
# does the same and says on standard output what it has done; it never asks anything.

LC_ALL=C
export LC_ALL
umask 022

usage() {
    echo "Использование: $0 /verysilent /dir=ПАПКА/" >&2
    echo "Устанавливает программу Vaskrel версии $VASKREL_PACKAGE_VERSION в папку ПАПКА." >&2
    exit 2
}

fail() { # fail STATUS TEXT...
    status=$1
    shift
    echo "Установка Vaskrel $VASKREL_PACKAGE_VERSION не выполнена: $*" >&2
    exit "$status"
}

say() {
    [ "$silent" = 1 ] || echo "$*"
}

silent=0
target=
have_target=0
for argument in "$@"; do
    case "$argument" in
    [/-][Vv][Ee][Rr][Yy][Ss][Ii][Ll][Ee][Nn][Tt]) silent=1 ;;
    [/-][Dd][Ii][Rr]=*)
        target=${argument#*=}
        have_target=1
        ;;
    *)
        echo "Неизвестный параметр: $argument" >&2
        usage
        ;;
    esac
done
[ "$have_target" = 1 ] || usage
# One pair of literal double quotes around the folder, as typed out of habit.
case "$target" in
\"*\")
    target=${target#\"}
    target=${target%\"}
    ;;
esac
# The folder without its trailing slashes ("/" stays "/").
while :; do
    case "$target" in
    ?*/) target=${target%/} ;;
    *) break ;;
    esac
done
[ -n "$target" ] || usage

package=$0
payload() {
    tail -c +"$((PAYLOAD_OFFSET + 1))" "$package"
}
checksum() { # checksum FILE|-: the SHA-256 of its bytes in hexadecimal
    sha256sum "$1" | cut -d ' ' -f 1
}

# The package before anything else: a damaged one changes nothing.
[ -r "$package" ] || fail 3 "не удаётся прочитать файл пакета $package."
sum=$(payload | checksum -) || fail 3 "не удаётся прочитать файл пакета $package."
[ "$sum" = "$PAYLOAD_SHA256" ] ||
    fail 3 "пакет повреждён (контрольная сумма содержимого не совпадает). Загрузите его заново."

# The folder: the missing ones on its way are made one by one, so that they can be taken
# back when the folder turns out not to be writable.
created=
make_folder() {
    [ -d "$1" ] && return 0
    parent=$(dirname -- "$1")
    [ "$parent" = "$1" ] || make_folder "$parent" || return 1
    mkdir -- "$1" 2>/dev/null || return 1
    created="$1
$created"
}
remove_created() {
    # Newest first: each was empty when it was made, and only the next one went into it.
    printf '%s' "$created" | while IFS= read -r folder; do
        [ -n "$folder" ] && rmdir -- "$folder" 2>/dev/null
    done
    created=
}

staging=
committed=0
placed=
cleanup() {
    status=$?
    trap - EXIT HUP INT TERM
    if [ -n "$staging" ] && [ "$committed" = 0 ] && [ -n "$placed" ] && ! restore; then
        echo "Прежние файлы программы в папке $target вернуть не удалось." >&2
        status=6
    fi
    [ -n "$staging" ] && rm -rf -- "$staging"
    [ "$committed" = 1 ] || remove_created
    exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

if ! make_folder "$target"; then
    remove_created
    fail 4 "не удаётся создать папку $target."
fi
[ -d "$target" ] || fail 4 "$target не является папкой."
staging=$(mktemp -d -- "$target/.vaskrel-install.XXXXXX" 2>/dev/null) || {
    staging=
    fail 4 "не удаётся записать в папку $target."
}
mkdir -- "$staging/new" "$staging/old" || fail 4 "не удаётся записать в папку $target."

# Unpacked from a copy whose checksum is taken again: the file read is the file checked.
payload >"$staging/payload" || fail 4 "не удаётся записать содержимое пакета в папку $target."
[ "$(checksum "$staging/payload")" = "$PAYLOAD_SHA256" ] ||
    fail 3 "пакет повреждён (контрольная сумма содержимого не совпадает). Загрузите его заново."
tar -xmzf "$staging/payload" -C "$staging/new" --no-same-owner 2>/dev/null ||
    fail 4 "не удаётся распаковать содержимое пакета в папку $target."
rm -f -- "$staging/payload"
for file in "$staging/new"/*; do
    [ -e "$file" ] || [ -L "$file" ] || continue
    [ -f "$file" ] && [ ! -L "$file" ] || fail 3 "в пакете есть что-то кроме файлов: ${file##*/}."
    if [ -x "$file" ]; then chmod 0755 -- "$file"; else chmod 0644 -- "$file"; fi
done

# Puts the previous files back and takes the new ones away (the files placed so far).
restore() {
    ok=0
    for name in $placed; do
        if [ "$staging/old/$name" -ef "$target/$name" ]; then
            rm -f -- "$staging/old/$name" # not replaced yet
        elif [ -e "$staging/old/$name" ]; then
            mv -f -- "$staging/old/$name" "$target/$name" || ok=1
        else
            rm -f -- "$target/$name" || ok=1
        fi
    done
    placed=
    return "$ok"
}

give_up() { # give_up TEXT: takes back what was placed and fails (5; 6 when that fails too)
    restore || fail 6 "$1 Прежние файлы программы вернуть не удалось."
    fail 5 "$1"
}

# Every file in place by one rename each; the previous file stays reachable as a hard link
# in the private folder until all have been placed, so that no moment lacks a file.
for file in "$staging/new"/*; do
    [ -f "$file" ] || continue
    name=${file##*/}
    destination="$target/$name"
    if [ -d "$destination" ] && [ ! -L "$destination" ]; then
        give_up "на месте файла $destination находится папка."
    fi
    if [ -e "$destination" ] || [ -L "$destination" ]; then
        ln -- "$destination" "$staging/old/$name" 2>/dev/null ||
            cp -p -- "$destination" "$staging/old/$name" 2>/dev/null ||
            give_up "не удаётся сохранить прежний файл $destination."
    fi
    placed="$placed $name"
    mv -f -- "$file" "$destination" 2>/dev/null || give_up "не удаётся заменить файл $destination."
done
committed=1
say "Vaskrel $VASKREL_PACKAGE_VERSION установлен в папку $target."
exit 0

#!/usr/bin/env bash
# The index file type and the converter's bash completion, as installed:
#
#   tests/FileTypeAndCompletionTest.sh MIME_XML COMPLETION CONVERTER_DIR FIXTURES
#
# MIME_XML, in a scratch shared-mime-info database, recognises the archive's INDEX, its
# Last100Uploads list and a directory index named index or *.idx, and not git's binary
# .git/index and pack-*.idx; COMPLETION loads in bash and completes --st to --style and
# --style c to comma, with the converter in CONVERTER_DIR. Exits 77 (skipped) when
# update-mime-database, gio or bash-completion is missing; prints each fault and exits 1.
set -euo pipefail
mime_xml=$1 completion=$2 converter_dir=$3 fixtures=$4

for tool in update-mime-database gio; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f /usr/share/bash-completion/bash_completion ] ||
    { echo "skipped: bash-completion is not installed"; exit 77; }

problems=()
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/share/mime/packages" "$scratch/files/.git" "$scratch/files/win95"
cp "$mime_xml" "$scratch/share/mime/packages/quillmere.xml"
update-mime-database "$scratch/share/mime" 2>/dev/null
cp "$fixtures/complete-index" "$scratch/files/INDEX"
cp "$fixtures/last100uploads" "$scratch/files/Last100Uploads"
cp "$fixtures/directory-index" "$scratch/files/win95/index"
cp "$fixtures/directory-index" "$scratch/files/sounds.idx"
printf 'DIRC\0\0\0\2\0\0\0\1' >"$scratch/files/.git/index"
printf '\377tOc\0\0\0\2' >"$scratch/files/.git/pack-0123.idx"
type_of() {
    XDG_DATA_HOME="$scratch/share" XDG_DATA_DIRS=/usr/share \
        gio info -a standard::content-type "$scratch/files/$1" | sed -n 's/.*content-type: //p'
}
for file in INDEX Last100Uploads win95/index sounds.idx; do
    type=$(type_of "$file")
    [ "$type" = application/x-winsite-index ] || problems+=("$file is taken for $type")
done
for file in .git/index .git/pack-0123.idx; do
    type=$(type_of "$file")
    [ "$type" != application/x-winsite-index ] || problems+=("git's $file is taken for an index")
done

completed=$(PATH="$converter_dir:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    complete -p quillmere-convert >/dev/null || exit 1
    for line in "quillmere-convert --st" "quillmere-convert --style c"; do
        read -ra COMP_WORDS <<<"$line"
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
        COMPREPLY=()
        _quillmere_convert quillmere-convert "${COMP_WORDS[COMP_CWORD]}" \
            "${COMP_WORDS[COMP_CWORD - 1]}"
        echo "${COMPREPLY[*]}"
    done' bash "$completion") || true
[ "$completed" = $'--style\ncomma' ] ||
    problems+=("the completion gives '$completed' for --st and --style c")

if [ ${#problems[@]} -gt 0 ]; then
    printf 'error: %s\n' "${problems[@]}" >&2
    exit 1
fi
echo "index type and completion: as they should be"

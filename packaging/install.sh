#!/bin/sh
# Installs Murmex from this unpacked archive for the current user, where hosts and desktops look:
#   ~/.clap/Murmex.clap   ~/.lv2/Murmex.lv2   ~/.vst3/Murmex.vst3
#   ~/.local/bin/murmex (the standalone program) and ~/.local/bin/murmex-render
#   ~/.local/share/applications/murmex.desktop and its icon in ~/.local/share/icons/hicolor
#   ~/.local/share/doc/murmex (README.md and docs/: the guide the editor's support link opens)
# An earlier install of Murmex in those places is replaced. Nothing outside your home is touched.
#
#   ./install.sh              install
#   ./install.sh --uninstall  remove exactly the files above, and the folders the install made
#
# The folders an install had to make are listed in ~/.local/share/murmex/created-folders, so an
# uninstall removes those (when nothing else has been put in them) and leaves a folder that was
# there before, even an empty one.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${HOME:-}" ] || [ ! -d "$HOME" ]; then
    echo "install.sh: HOME is not set to a folder" >&2
    exit 1
fi
bin_dir=$HOME/.local/bin
apps_dir=$HOME/.local/share/applications
doc_dir=$HOME/.local/share/doc/murmex
icons_dir=$HOME/.local/share/icons/hicolor
icon_sizes="16 24 32 48 64 128 256"
record_dir=$HOME/.local/share/murmex
record=$record_dir/created-folders

# Every path this script writes, one a line; uninstall removes these and nothing else.
installed_paths() {
    echo "$HOME/.clap/Murmex.clap"
    echo "$HOME/.lv2/Murmex.lv2"
    echo "$HOME/.vst3/Murmex.vst3"
    echo "$bin_dir/murmex"
    echo "$bin_dir/murmex-render"
    echo "$apps_dir/murmex.desktop"
    echo "$doc_dir"
    for size in $icon_sizes; do
        echo "$icons_dir/${size}x$size/apps/murmex.png"
    done
}

# Folders this install made, one a line: those of an earlier install and those made now.
created_folders=""

# Makes a folder and its missing parents below HOME, noting each one it had to make.
make_folder() {
    folder=$1
    missing=""
    while [ "$folder" != "$HOME" ] && [ ! -d "$folder" ]; do
        missing="$folder
$missing"
        folder=$(dirname "$folder")
    done
    mkdir -p "$1"
    created_folders="$created_folders
$missing"
}

# Writes the list of made folders, keeping those an earlier install noted.
write_record() {
    make_folder "$record_dir"
    {
        [ -f "$record" ] && cat "$record"
        printf '%s\n' "$created_folders"
    } | sed '/^$/d' | sort -u > "$record.new"
    mv "$record.new" "$record"
}

uninstall() {
    installed_paths | while IFS= read -r path; do
        if [ -e "$path" ] || [ -L "$path" ]; then
            rm -rf "$path"
            echo "removed $path"
        fi
    done
    if [ ! -f "$record" ]; then
        echo "note: no record of the folders the install made ($record); all folders stay"
        return 0
    fi
    folders=$(cat "$record")
    rm -f "$record"
    # Deepest first, so a folder's made subfolders are gone before it; one holding anything stays.
    printf '%s\n' "$folders" | sort -r | while IFS= read -r folder; do
        case "$folder" in "$HOME"/*) ;; *) continue ;; esac
        if rmdir "$folder" 2>/dev/null; then
            echo "removed $folder/"
        fi
    done
}

install_all() {
    for part in Murmex.clap Murmex.lv2 Murmex.vst3 bin/murmex bin/murmex-render murmex.desktop README.md docs; do
        if [ ! -e "$here/$part" ]; then
            echo "install.sh: $here/$part is missing: unpack the whole archive first" >&2
            exit 1
        fi
    done
    for folder in "$HOME/.clap" "$HOME/.lv2" "$HOME/.vst3" "$bin_dir" "$apps_dir" "$(dirname "$doc_dir")"; do
        make_folder "$folder"
    done
    # Copied to a temporary name and moved into place, so a host scanning meanwhile never sees
    # half a bundle, and a new bundle leaves no file of an older one behind.
    for bundle in .clap/Murmex.clap .lv2/Murmex.lv2 .vst3/Murmex.vst3; do
        target=$HOME/$bundle
        rm -rf "$target.new"
        cp -R "$here/$(basename "$bundle")" "$target.new"
        rm -rf "$target"
        mv "$target.new" "$target"
    done
    for program in murmex murmex-render; do
        cp "$here/bin/$program" "$bin_dir/$program.new"
        chmod 755 "$bin_dir/$program.new"
        mv "$bin_dir/$program.new" "$bin_dir/$program"
    done
    rm -rf "$doc_dir.new"
    mkdir "$doc_dir.new"
    cp -R "$here/README.md" "$here/docs" "$doc_dir.new/"
    rm -rf "$doc_dir"
    mv "$doc_dir.new" "$doc_dir"
    # The menu entry names the program by its full path: ~/.local/bin is not on every PATH.
    sed "s|^Exec=murmex\$|Exec=$bin_dir/murmex|" "$here/murmex.desktop" > "$apps_dir/murmex.desktop"
    for size in $icon_sizes; do
        make_folder "$icons_dir/${size}x$size/apps"
        cp "$here/icons/murmex-$size.png" "$icons_dir/${size}x$size/apps/murmex.png"
    done
    write_record
    installed_paths | sed 's/^/installed /'
    case ":${PATH:-}:" in
        *":$bin_dir:"*) ;;
        *) echo "note: $bin_dir is not on your PATH; add it to run murmex and murmex-render by name" ;;
    esac
}

case "${1:-}" in
    "") install_all ;;
    --uninstall) uninstall ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' ;;
    *) echo "install.sh: unknown option '$1' (use --uninstall or nothing)" >&2; exit 2 ;;
esac

#!/usr/bin/env bash
# Puts qemu-plugin.h of the installed qemu-user into DIR/include: Debian
# ships it only in qemu's source package, which is fetched with a private apt
# configuration (its lists and cache under DIR), so the system's sources,
# package lists and architectures stay as they are. Does nothing if the
# header is there already.
#   tools/icount/fetch-plugin-header.sh DIR
set -euo pipefail
dir=${1:?usage: fetch-plugin-header.sh DIR}
mkdir -p "$dir"
dir=$(realpath "$dir")
[[ -f $dir/include/qemu-plugin.h ]] && exit 0

apt_dir=$dir/apt
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/dl" "$dir/include"
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
  sed "s/^Types:.*/Types: deb-src/" /etc/apt/sources.list.d/debian.sources >"$apt_dir/parts/debian.sources"
else
  sed -n "s/^deb /deb-src /p" /etc/apt/sources.list >"$apt_dir/parts/debian.list"
fi
: >"$apt_dir/status"
apt=(-q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/parts"
     -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o Dir::State::status="$apt_dir/status"
     -o APT::Sandbox::User=root)
apt-get "${apt[@]}" update >/dev/null
version=$(dpkg-query -W -f '${source:Version}' qemu-user)
(cd "$apt_dir/dl" && { apt-get "${apt[@]}" source --download-only "qemu=$version" >/dev/null 2>&1 ||
                      apt-get "${apt[@]}" source --download-only qemu >/dev/null; })
tar -xJf "$apt_dir"/dl/qemu_*.orig.tar.xz -C "$dir/include" --strip-components=3 \
    --wildcards '*/include/qemu/qemu-plugin.h'
rm -rf "$apt_dir"
[[ -f $dir/include/qemu-plugin.h ]] || { echo "fetch-plugin-header: qemu-plugin.h not found in qemu's source" >&2; exit 1; }

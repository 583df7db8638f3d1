#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and builds programs against
# it the way integrators do: with pkg-config (shared and static) and with the
# CMake package, each outside the source tree; then runs them.
#   consumers.sh BUILD_DIR CC CMAKE LIBDIR [TOOL [GST_DIR [ALSA_DIR]]]
# (LIBDIR: the build's CMAKE_INSTALL_LIBDIR; TOOL: ON when the tool is built;
# GST_DIR, ALSA_DIR: the plugins' install directories under the prefix, empty
# or absent when a plugin is not built.)
# Works in a temporary directory outside the source and build trees.
set -euo pipefail
build=$1 cc=$2 cmake=$3 libdir_rel=$4 tool=${5:-OFF} gst_rel=${6:-} alsa_rel=${7:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/aurvox-consumers.XXXXXX")
trap 'rm -rf "${work}"' EXIT
prefix=${work}/prefix
"${cmake}" --install "${build}" --prefix "${prefix}" >/dev/null
libdir=${prefix}/${libdir_rel}

echo "-- installed files"
(cd "${prefix}" && find . ! -type d | sed 's|^\./||' \
    | sed "${gst_rel:+s|^${gst_rel}/|GSTPLUGINDIR/|;}${alsa_rel:+s|^${alsa_rel}/|ALSAPLUGINDIR/|;}s|^${libdir_rel}/|LIBDIR/|; s|AurvoxAGCTargets-[a-z]*\.cmake$|AurvoxAGCTargets-CONFIG.cmake|" \
    | LC_ALL=C sort) > "${work}/installed.txt"
grep -v '^#' "${here}/installed-files.txt" | { if [[ ${tool} == ON ]]; then cat; else grep -v '^bin/aurvox-agc$'; fi; } \
    | { if [[ -n ${gst_rel} ]]; then cat; else grep -v '^GSTPLUGINDIR/'; fi; } \
    | { if [[ -n ${alsa_rel} ]]; then cat; else grep -v '^ALSAPLUGINDIR/\|/alsa/asound.conf.example$'; fi; } \
    | LC_ALL=C sort > "${work}/expected.txt"
if ! diff -u "${work}/expected.txt" "${work}/installed.txt"; then
    echo "consumers: the install differs from tests/packaging/installed-files.txt (- expected, + installed)" >&2
    exit 1
fi
for link in libaurvox_agc.so:libaurvox_agc.so.1 libaurvox_agc.so.1:libaurvox_agc.so.1.0.0; do
    [[ $(readlink "${libdir}/${link%%:*}") == "${link##*:}" ]] || { echo "consumers: ${link%%:*} is not a link to ${link##*:}" >&2; exit 1; }
done
readelf -d "${libdir}/libaurvox_agc.so.1.0.0" | grep -q 'SONAME.*\[libaurvox_agc\.so\.1\]' || {
    echo "consumers: the installed library lacks its SONAME" >&2; exit 1; }

# A program that reaches the library only through the install, not the build tree.
check_no_build_tree() {
    if readelf -d "$1" | grep -E "R(UN)?PATH" | grep -q "${build}"; then
        echo "consumers: $1 points into the build tree" >&2
        exit 1
    fi
}

echo "-- pkg-config, shared"
export PKG_CONFIG_PATH=${libdir}/pkgconfig
export PKG_CONFIG_LIBDIR=${libdir}/pkgconfig
pkg-config --exists --print-errors 'aurvox-agc >= 1.0'
# shellcheck disable=SC2046
"${cc}" -std=c99 -Wall -Wextra -Werror -o "${work}/pc_shared" "${here}/consumer/consumer.c" \
    $(pkg-config --cflags --libs aurvox-agc)
check_no_build_tree "${work}/pc_shared"
readelf -d "${work}/pc_shared" | grep -q 'NEEDED.*libaurvox_agc\.so\.1' || {
    echo "consumers: pc_shared does not load libaurvox_agc.so.1" >&2; exit 1; }
LD_LIBRARY_PATH=${libdir} "${work}/pc_shared"

echo "-- pkg-config --static, short include form"
# shellcheck disable=SC2046
"${cc}" -std=c99 -Wall -Wextra -Werror -DAURVOX_SHORT_INCLUDE -static -o "${work}/pc_static" \
    "${here}/consumer/consumer.c" $(pkg-config --static --cflags --libs aurvox-agc)
if readelf -d "${work}/pc_static" | grep -q NEEDED; then
    echo "consumers: pc_static is not a static program" >&2; exit 1
fi
"${work}/pc_static"

echo "-- CMake find_package(AurvoxAGC CONFIG)"
"${cmake}" -S "${here}/consumer" -B "${work}/cmake" -DCMAKE_PREFIX_PATH="${prefix}" \
    -DCMAKE_C_COMPILER="${cc}" >/dev/null
"${cmake}" --build "${work}/cmake" >/dev/null
check_no_build_tree "${work}/cmake/consumer_shared"
"${work}/cmake/consumer_shared"
if readelf -d "${work}/cmake/consumer_static" | grep -q 'NEEDED.*libaurvox'; then
    echo "consumers: consumer_static loads the shared library" >&2; exit 1
fi
"${work}/cmake/consumer_static"

echo "-- CMake package refuses another major version"
mkdir -p "${work}/major"
cat > "${work}/major/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.20)
project(AurvoxMajor LANGUAGES NONE)
find_package(AurvoxAGC 2 CONFIG QUIET)
if(AurvoxAGC_FOUND)
  message(FATAL_ERROR "version 2 requested, version ${AurvoxAGC_VERSION} accepted")
endif()
CM
"${cmake}" -S "${work}/major" -B "${work}/major/build" -DCMAKE_PREFIX_PATH="${prefix}" >/dev/null
echo "consumers: all built and ran"

#!/usr/bin/env bash
# Builds the Debian packages from debian/ in a copy of the source tree (the
# build trees of the presets are left alone), then checks them: the file list
# of each package against tests/packaging/debs/, lintian, the plugins loaded
# from their packages on the host (a GStreamer pipeline, aplay), and for armel the
# engine's object, export and run-time dependency checks on what the packages
# ship.
#   scripts/package.sh [host|armel|armhf|arm64|all]     (default: all)
# Packages end up in build/packages/<arch>/. After a deliberate change of what
# a package holds, AURVOX_UPDATE_LISTS=1 scripts/package.sh host rewrites the
# lists (and writes one for a new package); review the diff before committing.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
what=${1:-all}
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

work=$(mktemp -d "${TMPDIR:-/tmp}/aurvox-package.XXXXXX")
trap 'rm -rf "${work}"' EXIT
# Searchable by everyone, as a build tree usually is: run as root, the tool's
# tests start it as another user, who must reach its libraries in the tree.
chmod 755 "${work}"

# `dpkg -c` as "path [-> target]  mode owner", without sizes and dates, the
# multiarch triplet as <multiarch> so that one list serves every architecture.
contents() {
    local deb=$1 triplet=$2
    dpkg-deb -c "${deb}" \
        | awk '{ p = $6; for (i = 7; i <= NF; i++) p = p " " $i; print p "  " $1 " " $2 }' \
        | sed "s|/${triplet}/|/<multiarch>/|g; s|/${triplet}\$|/<multiarch>|" | LC_ALL=C sort
}

build_arch() {
    local arch=$1; shift
    local out=${src}/build/packages/${arch}
    local tree=${work}/${arch}/aurvox-agc
    echo "==== packages for ${arch}"
    mkdir -p "${tree}"
    # The working tree as it stands, without build outputs.
    tar -C "${src}" --exclude=./build --exclude='./build-*' --exclude='./obj-*' --exclude=./.git \
        --exclude=./demo-output -cf - . | tar -C "${tree}" -xf -
    (cd "${tree}" && DEB_BUILD_OPTIONS="parallel=${jobs} ${DEB_BUILD_OPTIONS:-}" \
        dpkg-buildpackage -b -us -uc "$@") > "${work}/${arch}.log" 2>&1 || {
        tail -60 "${work}/${arch}.log"
        rm -rf "${out}"; mkdir -p "${out}"; cp "${work}/${arch}.log" "${out}/build.log"
        echo "package: dpkg-buildpackage failed for ${arch} (whole log: ${out#"${src}"/}/build.log)" >&2; exit 1; }
    rm -rf "${out}"
    mkdir -p "${out}"
    cp "${work}/${arch}"/*.deb "${work}/${arch}"/*.changes "${work}/${arch}"/*.buildinfo "${out}/"
    cp "${work}/${arch}"/*.ddeb "${out}/" 2>/dev/null || true
    cp "${work}/${arch}.log" "${out}/build.log"

    local triplet
    triplet=$(dpkg-architecture -a"${arch}" -qDEB_HOST_MULTIARCH 2>/dev/null)
    local failed=0
    for deb in "${out}"/*.deb; do
        local pkg
        pkg=$(dpkg-deb -f "${deb}" Package)
        # Debug symbols: files named by build id.
        [[ ${pkg} == *-dbgsym ]] && continue
        local expected=tests/packaging/debs/${pkg}.txt
        if [[ ${AURVOX_UPDATE_LISTS:-} == 1 ]]; then
            { echo "# dpkg -c of ${pkg}: path [-> link target], mode, owner (scripts/package.sh)"
              contents "${deb}" "${triplet}"; } > "${expected}"
            echo "package: wrote ${expected}"
        fi
        if [[ ! -f ${expected} ]]; then
            echo "package: ${pkg} has no list in tests/packaging/debs/" >&2; failed=1; continue
        fi
        if ! diff -u <(grep -v '^#' "${expected}") <(contents "${deb}" "${triplet}") > "${work}/${pkg}.diff"; then
            echo "package: ${pkg} (${arch}) differs from ${expected} (- expected, + packaged):" >&2
            cat "${work}/${pkg}.diff" >&2; failed=1
        else
            echo "package: ${pkg}_${arch}: contents as listed"
        fi
    done
    ((failed == 0)) || exit 1

    echo "package: lintian ${arch}"
    lintian --fail-on error,warning,info,pedantic --pedantic --info --display-info \
        "${out}"/*.changes | tee "${out}/lintian.txt"
}

check_target_library() {
    local arch=$1 tools=$2 float=${3:-ON}
    local out=${src}/build/packages/${arch}
    local root=${work}/${arch}-root
    for deb in "${out}"/libaurvox-agc1_*.deb "${out}"/libaurvox-agc-dev_*.deb; do dpkg-deb -x "${deb}" "${root}"; done
    local triplet
    triplet=$(dpkg-architecture -a"${arch}" -qDEB_HOST_MULTIARCH 2>/dev/null)
    local lib=${root}/usr/lib/${triplet}/libaurvox_agc.so.1
    echo "package: ${arch} library: exports, SONAME, NEEDED"
    cmake -DNM="${tools}-nm" -DREADELF="${tools}-readelf" -DLIB="${lib}" \
        -DEXPECTED=tests/exported_symbols.txt -P tests/check_exports.cmake
    echo "package: ${arch} objects of the static library: no floating point, no writable data"
    mkdir -p "${work}/${arch}-objects"
    (cd "${work}/${arch}-objects" && "${tools}-ar" x "${root}/usr/lib/${triplet}/libaurvox_agc.a")
    local objects
    objects=$(find "${work}/${arch}-objects" -name '*.o' | sort | paste -sd ';')
    cmake -DNM="${tools}-nm" -DOBJDUMP="${tools}-objdump" -DFLOAT="${float}" "-DOBJECTS=${objects}" \
        -P tests/check_objects.cmake
}

# The boards' packages carry the NEON forms: their objects in the static
# library, and in the shared one the indirect functions through which the
# loader picks them (IRELATIVE relocations).
check_neon_forms() {
    local arch=$1 tools=$2
    local root=${work}/${arch}-root
    local triplet
    triplet=$(dpkg-architecture -a"${arch}" -qDEB_HOST_MULTIARCH 2>/dev/null)
    echo "package: ${arch} NEON forms and their run-time choice"
    local form symbols relocs
    symbols=$("${tools}-nm" -C --defined-only "${root}/usr/lib/${triplet}/libaurvox_agc.a" 2>/dev/null || true)
    for form in arch::amplitude_bins_shr_neon arch::smooth_bands_neon neon::stage_fwd neon::split_pairs \
                neon::hpf_run arch::band_factors_neon arch::window_stats_neon arch::overlap_add_neon; do
        grep -qF "${form}(" <<<"${symbols}" || {
            echo "package: ${arch}: ${form} is not in libaurvox_agc.a" >&2; exit 1; }
    done
    relocs=$("${tools}-readelf" -rW "${root}/usr/lib/${triplet}/libaurvox_agc.so.1")
    grep -q IRELATIVE <<<"${relocs}" || {
        echo "package: ${arch}: libaurvox_agc.so.1 has no indirect functions (the NEON forms are not chosen)" >&2; exit 1; }
}

# The plugins as the packages install them: GStreamer finds the element in
# the packaged module and runs it in a pipeline; alsa-lib loads the packaged
# module and aplay plays through it (over a null PCM, no sound card).
check_host_plugins() {
    local arch=$1
    local out=${src}/build/packages/${arch}
    local root=${work}/${arch}-plugins
    for deb in "${out}"/gstreamer1.0-aurvox_*.deb "${out}"/libasound2-plugin-aurvox_*.deb; do
        dpkg-deb -x "${deb}" "${root}"
    done
    local triplet
    triplet=$(dpkg-architecture -a"${arch}" -qDEB_HOST_MULTIARCH 2>/dev/null)
    local gst_dir=${root}/usr/lib/${triplet}/gstreamer-1.0
    echo "package: ${arch} GStreamer element from the package"
    local gst_env=(GST_REGISTRY_1_0="${work}/gst-registry.bin" GST_REGISTRY_FORK=no
                   GST_PLUGIN_SYSTEM_PATH_1_0="$(pkg-config --variable=pluginsdir gstreamer-1.0)"
                   GST_PLUGIN_PATH_1_0="${gst_dir}")
    env "${gst_env[@]}" gst-inspect-1.0 aurvox | grep -q "Filename *${gst_dir}/libgstaurvox.so" || {
        echo "package: GStreamer does not load aurvox from ${gst_dir}" >&2; exit 1; }
    env "${gst_env[@]}" gst-launch-1.0 -q audiotestsrc num-buffers=50 \
        ! audio/x-raw,format=S16LE,rate=16000,channels=1 ! aurvoxagc preset=profile1 ! fakesink
    echo "package: ${arch} ALSA plugin from the package"
    local module=${root}/usr/lib/${triplet}/alsa-lib/libasound_module_pcm_aurvox_agc.so
    printf 'pcm_type.aurvox_agc { lib "%s" }\npcm.agc { type aurvox_agc slave.pcm { type null } max_gain 20 }\n' \
        "${module}" > "${work}/asound.conf"
    head -c 32000 /dev/zero | ALSA_CONFIG_PATH="${work}/asound.conf" aplay -q -D agc -t raw -f S16_LE -r 8000 -c 1
}

case ${what} in
    host|all)
        build_arch "$(dpkg --print-architecture)"
        check_host_plugins "$(dpkg --print-architecture)" ;;&
    armel|all)
        build_arch armel -aarmel -Pcross,nocheck
        check_target_library armel arm-linux-gnueabi ;;&
    armhf|all)
        # Hard-float: GCC moves integer data through VFP registers, and the
        # NEON forms are SIMD code; the floating-point check is the soft-float
        # target's (armel).
        build_arch armhf -aarmhf -Pcross,nocheck
        check_target_library armhf arm-linux-gnueabihf OFF
        check_neon_forms armhf arm-linux-gnueabihf ;;&
    arm64|all)
        build_arch arm64 -aarm64 -Pcross,nocheck
        check_target_library arm64 aarch64-linux-gnu OFF
        check_neon_forms arm64 aarch64-linux-gnu ;;
    host|armel|armhf) ;;
    *) echo "usage: scripts/package.sh [host|armel|armhf|arm64|all]" >&2; exit 2 ;;
esac

# shellcheck shell=bash disable=SC2034,SC2154  # sources, mirror and http_proxy are for the caller; as_root is the caller's
# Sourced by the scripts that make a Debian tree with debootstrap.
# find_apt_sources CODENAME: this machine's own package sources for that
# release and its updates, as apt itself reads them (a mirror or proxy it
# uses included), so a tree's packages come from where the machine's come.
# For a release apt has no source of, the sources of the machine's own
# release stand in, each with its suite renamed (bookworm-security becomes
# trixie-security): the same servers, the other release.
# Sets sources to "URI SUITE" each, mirror to the URI of the release itself,
# and http_proxy to the proxy apt is told to use (empty for none). Fails,
# saying so, when apt has no source of either release's main.
find_apt_sources() {
  local codename=$1 own source index
  own=$(. /etc/os-release && echo "$VERSION_CODENAME")
  apt_sources_of "$codename"
  if [ ${#sources[@]} -eq 0 ] && [ "$codename" != "$own" ]; then
    apt_sources_of "$own"
    for index in "${!sources[@]}"; do
      source=${sources[index]}
      sources[index]="${source% *} $codename${source##* "$own"}"
    done
  fi
  mirror=
  for source in "${sources[@]}"; do
    [ "${source#* }" != "$codename" ] || { mirror=${source% *}; break; }
  done
  [ -n "$mirror" ] || { echo "$(basename "$0"): apt has no source of Debian $codename main" >&2; return 1; }
  # A proxy that apt is told to use, for debootstrap's downloads too.
  eval "$(apt-config shell http_proxy Acquire::http::Proxy)"
  [ "${http_proxy:-}" != DIRECT ] || http_proxy=
}

# apt_sources_of CODENAME: sets sources to apt's sources of that release
# and its updates ("URI SUITE" each; none when apt has none).
apt_sources_of() {
  # shellcheck disable=SC2016  # apt's own names of the fields
  mapfile -t sources < <(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' \
    'Target-Of: deb' 'Identifier: Packages' 'Component: main' |
    awk -v release="$1" '$2 == release || index($2, release "-") == 1 { sub("/+$", "", $1); print $1, $2 }' |
    awk '!seen[$0]++')
}

# write_apt_sources TREE: the tree's apt told to use those sources and that
# proxy, written through as_root (of scripts/lib/as-root.sh).
write_apt_sources() {
  printf 'deb %s main\n' "${sources[@]}" | "${as_root[@]}" tee "$1/etc/apt/sources.list" >/dev/null || return
  if [ -n "${http_proxy:-}" ]; then
    printf 'Acquire::http::Proxy "%s";\n' "$http_proxy" |
      "${as_root[@]}" tee "$1/etc/apt/apt.conf.d/01proxy" >/dev/null
  fi
}

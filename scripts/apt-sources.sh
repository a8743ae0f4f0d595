#!/usr/bin/env bash
# Prints this machine's enabled Debian package sources for one release as
# "URI SUITE" lines, from its own apt configuration: the one-line format of
# sources.list and sources.list.d/*.list, and the deb822 format of
# sources.list.d/*.sources. Only binary ("deb") sources whose suite is the
# release or one of its updates (CODENAME, CODENAME-updates,
# CODENAME-security, ...) and that carry "main" count, so a local mirror or
# a caching proxy that the machine uses is used for the release too.
#   scripts/apt-sources.sh CODENAME [APT_DIR]
set -euo pipefail
codename=$1
apt_dir=${2:-/etc/apt}

shopt -s nullglob
one_line=("$apt_dir"/sources.list "$apt_dir"/sources.list.d/*.list)
deb822=("$apt_dir"/sources.list.d/*.sources)

{
for file in "${one_line[@]}"; do
  [ -f "$file" ] || continue
  # deb [ options ] URI SUITE COMPONENT...
  sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$file" |
    awk '$1 == "deb" && NF >= 4 { for (i = 4; i <= NF; ++i) if ($i == "main") { print $2, $3; break } }'
done

for file in "${deb822[@]}"; do
  # Stanzas of "Field: value" lines, a value going on in lines that start
  # with a blank, stanzas apart by an empty line.
  awk '
    function flush(   enabled, nu, ns, i, j, uris, suites) {
      enabled = tolower(fields["enabled"])
      gsub(/[ \t]/, "", enabled)
      if (enabled != "no" && (" " fields["types"] " ") ~ / deb / &&
          (" " fields["components"] " ") ~ / main /) {
        nu = split(fields["uris"], uris, " ")
        ns = split(fields["suites"], suites, " ")
        for (i = 1; i <= nu; ++i)
          for (j = 1; j <= ns; ++j)
            print uris[i], suites[j]
      }
      delete fields
    }
    /^#/ { next }
    /^[ \t]*$/ { flush(); field = ""; next }
    /^[ \t]/ { if (field != "") fields[field] = fields[field] " " $0; next }
    {
      at = index($0, ":")
      if (at == 0) next
      field = tolower(substr($0, 1, at - 1))
      fields[field] = substr($0, at + 1)
    }
    END { flush() }' "$file"
done
} | awk -v release="$codename" '$2 == release || index($2, release "-") == 1 { sub("/+$", "", $1); print $1, $2 }' |
  awk '!seen[$0]++'

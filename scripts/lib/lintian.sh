# shellcheck shell=bash
# Sourced by the scripts that run lintian on the Debian packages.
# AppStream's validator from version 1.0 on (trixie's) asks the metadata for
# a homepage URL, which this project cannot give: it has no public web page.
# Trixie's lintian reports that as appstream-metadata-validation-failed,
# without saying which problem it is; bookworm's has no such check and takes
# an override of a tag it does not know for an error, so the package carries
# none. The scripts accept that one warning where the validator of the same
# release says the homepage is all that is missing.
#
# lintian_findings APPSTREAM_REPORT: lintian's output, read from standard
# input, without that warning when APPSTREAM_REPORT (what `appstreamcli
# validate --no-net` said of the package's metadata) names the missing
# homepage and no other warning or error.
lintian_findings() {
  local validator_findings
  validator_findings=$(grep -E '^[WE]: ' <<<"$1" | sed 's/.*: //' || true)
  if [ "$validator_findings" = url-homepage-missing ]; then
    grep -v -x -F 'W: diamond: appstream-metadata-validation-failed Problems reported by "appstreamcli validate-tree".' || true
  else
    cat
  fi
}

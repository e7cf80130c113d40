#!/usr/bin/env bash
# Installs the jexo module with the README's line into a fresh venv of
# Debian's Python in a temporary directory, checks that it reports the
# program's version, and runs its tests (the Dask example's among them where
# python3-dask and python3-distributed are installed). The argument names the
# jexodec program for the tests that run it (default: build/jexodec).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
jexodec=$(realpath "${1:-build/jexodec}")
python=/usr/bin/python3  # Debian's, whatever else stands first on PATH
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$python" -m venv --system-site-packages "$tmp/venv"
# shellcheck disable=SC1091
source "$tmp/venv/bin/activate"
pip install --no-index --no-build-isolation ./python
cd "$tmp"  # so that python/jexo, the sources, cannot stand in for the installed module
version=$(python -c "import jexo; print(jexo.__version__)")
program=$("$jexodec" --version)  # "jexodec 1.2"
if [ "$version" != "${program##* }" ]; then
  echo "jexo.__version__ is $version, jexodec --version says $program" >&2
  exit 1
fi
JEXODEC=$jexodec python -m pytest -p no:cacheprovider -q -rs "$repo/python/tests"

#!/usr/bin/env bash
# The layers' includes run one way: src/support includes nothing of ours but
# itself, src/models only itself and support. Prints every include that runs
# up and fails when there is one.
set -euo pipefail
src="${1:?usage: check-layers.sh <src folder>}"
status=0
check() {
  local folder=$1 allowed=$2
  while IFS= read -r line; do
    echo "$line runs up from $folder"
    status=1
  done < <(grep -rnE '^#include "[^"]+/' "$src/$folder" | grep -vE "#include \"($allowed)/" || true)
}
check support 'support'
check models 'models|support'
exit $status

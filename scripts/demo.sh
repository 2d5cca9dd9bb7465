#!/usr/bin/env bash
# Builds the tool and runs its main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh

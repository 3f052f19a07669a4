#!/usr/bin/env bash
# Takes the README's screenshots of window scenes under Xvfb with the fonts
# the program is meant for (fonts-wqy-microhei) and saves them in docs/.
# Needs: bash scripts/install-deps.sh --with-screenshots, and a build in
# build/dev with the target screenshot_scenes.
set -euo pipefail
cd "$(dirname "$0")/.."
scenes=build/dev/tests/screenshot_scenes
shoot() {  # scene file
  xvfb-run -a -s "-screen 0 1024x700x24" bash -c '
    "$1" "$2" & pid=$!
    sleep 4
    import -window root "$3"
    kill "$pid"; wait "$pid" || true' _ "$scenes" "$1" "$2"
}
shoot results docs/screenshot-results-sorted-filtered.png
shoot close docs/screenshot-close-question.png
shoot import docs/screenshot-import-dialog.png
shoot sources docs/screenshot-source-status.png
# The window alone, as it draws itself (QWidget::grab) under the same X server.
grab() {  # scene file
  xvfb-run -a -s "-screen 0 1024x700x24" "$scenes" "$1" "$2"
}
grab mining docs/screenshot-mining-settings.png

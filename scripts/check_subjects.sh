#!/usr/bin/env bash
# Fails when a commit made after the convention was first checked has a
# subject line of more than 72 characters, merges included. Commits from
# before that point are history and stay as they are. In a clone too
# shallow to reach that point, it says so and checks the newest commit.
#   scripts/check_subjects.sh
set -euo pipefail
cd "$(dirname "$0")/.."
since=f91dc8b55f884eecf712f9f1466c88dced6c4b16  # the last commit before the check, on the main branch
if git cat-file -e "$since^{commit}" 2>/dev/null; then
  range="$since..HEAD"
else
  echo "commit $since is not in this clone: checking the newest commit only"
  range="-1 HEAD"
fi
# shellcheck disable=SC2086  # range may be two words
long=$(git log --format='%h %s' $range | awk '{ if (length($0) - index($0, " ") > 72) print }')
if [ -n "$long" ]; then
  echo "these subjects are longer than 72 characters (see CONTRIBUTING.md):"
  echo "$long"
  exit 1
fi
echo "every commit subject since $since has at most 72 characters"

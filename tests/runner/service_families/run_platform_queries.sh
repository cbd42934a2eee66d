#!/bin/sh
# Builds the platform-queries game, runs it for 3 frames under a Swiss German
# locale and compares what it printed with the values worked out here.
# Usage: run_platform_queries.sh MKDATAIMAGE VELMOR DESCRIPTION.json
set -eu
mkdataimage=$1
velmor=$2
description=$3
"$mkdataimage" "$description" platform_queries.win > /dev/null
rm -f platform_queries.out
LANG=de_CH.UTF-8 LC_ALL= LC_MESSAGES= "$velmor" -game platform_queries.win -frames 3 -virtualclock \
  -output platform_queries.out > platform_queries.log 2>&1
version=$(uname -r | awk -F. '{ print $1 * 65536 + $2 }')
abc=$(printf abc | md5sum | cut -d' ' -f1)
printf '0\n%s\nde\nCH\n96\n%s\nlocalhost\n480\n' "$version" "$abc" > platform_queries.expected
diff platform_queries.expected platform_queries.out

#!/usr/bin/env bash
# Regenerates po/mossgate.pot from the sources and merges it into every
# catalog. Run after adding or changing a label, then translate what msgmerge
# marks as new or fuzzy.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <( (find widget apps -name '*.cpp' 2>/dev/null; echo companion/catalogue.cpp) | LC_ALL=C sort)
xgettext --language=C++ --from-code=UTF-8 --keyword= --keyword=localizedLabel:1 --keyword=labelKey:1 \
  --package-name=Mossgate --no-wrap --sort-by-file --add-comments=TRANSLATORS: \
  --output=po/mossgate.pot "${sources[@]}"
# The template's own header says what it is instead of xgettext's placeholders.
sed -i '1,5c # Labels of the Mossgate widget. Regenerate with po/update-template.sh.\n#' po/mossgate.pot
for catalog in po/*.po; do
  [[ -e $catalog ]] || continue
  msgmerge --quiet --update --backup=none --no-wrap "$catalog" po/mossgate.pot
done

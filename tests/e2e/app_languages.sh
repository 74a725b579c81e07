#!/bin/bash
# Every interface language on screen, with the fonts of tools/deps.txt
# (fonts-noto-cjk and fonts-droid-fallback among them): the demo package
# offered in all twelve languages, installed in each in turn inside
# tools/sandbox-root under Xvfb (the language window preselects the
# language an earlier installation recorded, set for it) and driven page
# by page by tools/drive-wizard.sh; then the installed-software form in
# that language. The welcome page of each language is a paragraph
# of its own (the Chinese and Japanese ones without spaces, which must
# wrap). No screenshot holds a missing-glyph box: tests/e2e/helpers/
# findbox.py looks for the box the interface's fonts draw for a character
# no family has. Screenshots go to $KV_BUILD_DIR/shots/app_languages/CODE.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
for p in xdotool Xvfb xwd convert-im6.q16 /usr/bin/python3; do
    command -v $p > /dev/null || { echo "skipped: $p is missing"; exit 77; }
done
/usr/bin/python3 -c 'import numpy, PIL' 2>/dev/null || { echo "skipped: python3-numpy or python3-pil is missing"; exit 77; }
for f in /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf; do
    [ -f "$f" ] || { echo "skipped: $f is not installed (fonts-noto-cjk, fonts-droid-fallback)"; exit 77; }
done
work=$(mktemp -d)
# The box searches that run while the languages install.
declare -A scans
trap 'kill "${scans[@]}" 2>/dev/null; wait; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
shots="${KV_BUILD_DIR:-$work}/shots/app_languages"
rm -rf "$shots"
mkdir -p "$shots"
cp "$KAVRIN" "$work/other"
/usr/bin/python3 - "$work/other" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    head = bytearray(f.read(20))
    head[4], head[18], head[19] = (1, 3, 0) if head[4] == 2 else (2, 62, 0)
    f.seek(0)
    f.write(head)
PY
cp "$KAVRIN" "$work/kavrin"

# The demo with a welcome page and the menu texts in every language, and
# 48 MB that do not compress, so that the install page stays long enough
# to be taken.
cp -r "$KV_SOURCE_DIR/examples/demo" "$work/demo"
head -c 48M /dev/urandom > "$work/demo/files/share/data/filler.bin"
codes="ENG DEU JPN KOR FRA UKR ESP CHN TWN TUR POR POL"
/usr/bin/python3 - "$work/demo" $codes <<'PY'
import sys
folder, codes = sys.argv[1], sys.argv[2:]
welcome = {
    'ENG': 'This wizard installs Kavrin Demo on your computer. Press Next to go on.',
    'DEU': 'Dieser Assistent installiert Kavrin Demo auf Ihrem Computer. Klicken Sie auf Weiter, um fortzufahren.',
    'JPN': 'このウィザードは、お使いのコンピューターにKavrin Demoをインストールします。'
           'インストールを続けるには「次へ」をクリックしてください。完了したら、メニューからツールを起動できます。',
    'KOR': '이 마법사는 컴퓨터에 Kavrin Demo를 설치합니다. 계속하려면 다음을 누르십시오. '
           '설치가 끝나면 메뉴에서 도구를 시작할 수 있습니다.',
    'FRA': 'Cet assistant installe Kavrin Demo sur votre ordinateur. Cliquez sur Suivant pour continuer.',
    'UKR': 'Цей майстер встановить Kavrin Demo на ваш комп’ютер. Натисніть «Далі», щоб продовжити.',
    'ESP': 'Este asistente instala Kavrin Demo en su equipo. Pulse Siguiente para continuar.',
    'CHN': '此向导将在您的计算机上安装Kavrin Demo。要继续安装，请单击“下一步”。安装完成后，您可以从菜单启动该工具。',
    'TWN': '此精靈將在您的電腦上安裝Kavrin Demo。若要繼續安裝，請按一下「下一步」。安裝完成後，您可以從選單啟動該工具。',
    'TUR': 'Bu sihirbaz Kavrin Demo’yu bilgisayarınıza kurar. Devam etmek için İleri’ye tıklayın.',
    'POR': 'Este assistente instala o Kavrin Demo no seu computador. Clique em Seguinte para continuar.',
    'POL': 'Ten kreator zainstaluje Kavrin Demo na Twoim komputerze. Kliknij Dalej, aby kontynuować.',
}
menu = {'JPN': 'Kavrin デモツール', 'KOR': 'Kavrin 데모 도구', 'CHN': 'Kavrin 演示工具', 'TWN': 'Kavrin 示範工具'}
with open(f'{folder}/docs/welcome/index', 'w', encoding='utf-8') as index:
    for code in codes:
        index.write(f'{code} = "./{code.lower()}.sidoc"\n')
        with open(f'{folder}/docs/welcome/{code.lower()}.sidoc', 'w', encoding='utf-8') as doc:
            doc.write('<text a=c f=std,18,7,b mb=10>Kavrin Demo</text>\n'
                      '<text a=c mb=10><img src=./../demo-logo.png br=0></text>\n'
                      f'<text a=j mb=8>{welcome[code]}</text>\n')
# The readme and the licence: the English text for the languages they have
# none in.
for doc in ('readme', 'licence'):
    with open(f'{folder}/docs/{doc}/index', 'w', encoding='utf-8') as index:
        for code in codes:
            index.write(f'{code} = "./{"de" if code == "DEU" else "en"}.sidoc"\n')
scn = open(f'{folder}/demo.scn', encoding='utf-8').read()
strings = ''.join(f'{c}.menu_name = "{menu.get(c, "Kavrin Demo Tool")}"\n'
                  f'{c}.menu_comment = "Kavrin Demo"\n{c}.run_label = "{menu.get(c, "Kavrin Demo Tool")}"\n'
                  for c in codes if c not in ('ENG', 'DEU'))
scn = scn.replace('[Strings]\n', '[Strings]\n' + strings)
lines = ['langs = ' + ' '.join(codes) if l.startswith('langs = ') else l for l in scn.split('\n')]
# The notes file in the languages without a note of their own: the English
# one.
out = '\n'.join(lines).replace('"files/share/notes-en.txt" = $pgm "share/notes.txt", 644, ENG',
                               '"files/share/notes-en.txt" = $pgm "share/notes.txt", 644, ' +
                               ' '.join(c for c in codes if c != 'DEU'))
open(f'{folder}/demo.scn', 'w', encoding='utf-8').write(out)
PY
(cd "$work/demo" && HOME="$work" "$KV_TOOLS/with-xvfb" "$KAVRIN" make demo.scn "$work/demo.sh" "$work/other") \
    > "$work/make.log" 2>&1 || fail "make: $(cat "$work/make.log")"
offset() { sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' "$1"; }

cat > "$work/inside.sh" <<'SH'
set -u
export HOME="$WORK/home"
mkdir -p "$HOME/.vrk"
fail() { echo "FAIL: $*"; exit 1; }
shots="$SHOTS/$CODE"
mkdir -p "$shots"
# The language an earlier installation chose (no version: none is there).
"$KVTOOL" cfg --user /etc/vrkcfg/vrk set-i64 install/kavrin-demo/lang "$ID" save > /dev/null || fail "cfg"
# The wizard's title is in the chosen language, with the product's name.
"$WORK/kavrin" install "$WORK/demo.sh" "$OFFSET" > "$WORK/install-$CODE.log" 2>&1 & pid=$!
bash "$KV_TOOLS/drive-wizard.sh" '.*Kavrin Demo.*' "$shots" || { kill $pid; fail "the wizard in $CODE"; }
wait $pid; rc=$?
[ $rc = 0 ] || fail "install in $CODE answered $rc: $(cat "$WORK/install-$CODE.log")"
# The installed-software form in the same language.
"$KVTOOL" cfg --user "$HOME/.vrk" set-i64 lang/current "$ID" save > /dev/null || fail "cfg"
"$WORK/kavrin" > /dev/null 2>&1 & pid=$!
w=
for _ in $(seq 400); do
    w=$(xdotool search --onlyvisible --name '^kavrin$' 2>/dev/null | tail -1)
    [ -n "$w" ] && break
    sleep 0.05
done
[ -n "$w" ] || { kill $pid; fail "no installed-software form in $CODE"; }
a= b=x
for _ in $(seq 100); do
    sleep 0.3
    b=$(xwd -silent -id "$w" | md5sum)
    [ "$a" = "$b" ] && break
    a=$b
done
xwd -silent -id "$w" | convert-im6.q16 xwd:- "png:$shots/manager.png"
kill $pid
wait $pid 2>/dev/null
echo inside-ok
SH
# The box of a missing glyph, in the interface's default family and in the
# CJK family the Korean and Chinese interfaces use, at every size the
# program draws; drawn once, and each language's screenshots searched while
# the next language installs.
findbox=("$KV_SOURCE_DIR/tests/e2e/helpers/findbox.py" --boxes "$work/boxes.pickle")
families=("$KVTOOL" "default,noto sans cjk hk")
/usr/bin/python3 "${findbox[@]}" --self-test "${families[@]}" || fail "the box finder does not find planted boxes"
id=0
for code in $codes; do
    case $code in
        ENG) id=0 ;; DEU) id=2 ;; JPN) id=3 ;; KOR) id=4 ;; FRA) id=5 ;; UKR) id=6 ;; ESP) id=7 ;; CHN) id=8 ;;
        TWN) id=9 ;; TUR) id=10 ;; POR) id=11 ;; POL) id=12 ;;
    esac
    out=$(WORK="$work" SHOTS="$shots" CODE="$code" ID="$id" OFFSET="$(offset "$work/demo.sh")" KVTOOL="$KVTOOL" \
        KV_TOOLS="$KV_TOOLS" "$KV_TOOLS/sandbox-root" "$KV_TOOLS/with-xvfb" bash "$work/inside.sh" 2>&1)
    printf '%s\n' "$out" | tail -n 1 | grep -qx inside-ok || fail "$code: $out"
    n=$(ls "$shots/$code" | wc -l)
    [ "$n" -ge 8 ] || fail "$code: only $n screenshots ($(ls "$shots/$code"))"
    /usr/bin/python3 "${findbox[@]}" "${families[@]}" "$shots/$code"/*.png > "$work/found-$code" 2>&1 &
    scans[$code]=$!
done
[ ! -e /usr/lib/kavrin-demo ] || fail "/usr/lib/kavrin-demo leaked out of the sandbox"
for code in $codes; do
    wait "${scans[$code]}" || { unset "scans[$code]"; fail "missing-glyph boxes on screen in $code: $(cat "$work/found-$code")"; }
    unset "scans[$code]"
done
echo ok

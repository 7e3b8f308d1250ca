# Sourced by scripts/test and scripts/demo: one build, told in two lines.
#
#   build_step NAME DIR [cmake options...]
#
# Configures and builds the project in DIR with $JOBS jobs. Prints one line
# when the build starts and one when it ends, with its time and its log
# (DIR/build.log; the configure step's in DIR/configure.log). A failed build
# prints its first compiler error. Limits the build to the test binaries whose
# tests match $TARGETS_RE, or to the targets in $BUILD_TARGETS, when set.
# The compiler's warnings are listed after the end line (20 at most).

build_step() {
  local name="$1" dir="$2"; shift 2
  local t0=$SECONDS targets=() first
  mkdir -p "$dir"
  echo "build ($name): started, ${JOBS} jobs (log: $dir/build.log)"
  if ! cmake -S "$ROOT" -B "$dir" "$@" >"$dir/configure.log" 2>&1; then
    echo "build ($name): configure failed after $((SECONDS - t0)) s (log: $dir/configure.log):"
    grep -E -m1 -A8 "CMake Error" "$dir/configure.log" || tail -n 20 "$dir/configure.log"
    return 1
  fi
  if [ -n "${TARGETS_RE:-}" ]; then
    # Test binaries are named after their tests.
    mapfile -t targets < <(ctest --test-dir "$dir" -N -R "$TARGETS_RE" | sed -n 's/^ *Test *#[0-9]*: //p')
    if [ ${#targets[@]} -eq 0 ]; then
      echo "build ($name): nothing to build"; return 0
    fi
    targets=(--target "${targets[@]}")
  elif [ -n "${BUILD_TARGETS:-}" ]; then
    # shellcheck disable=SC2206
    targets=(--target $BUILD_TARGETS)
  fi
  if ! cmake --build "$dir" -j"$JOBS" "${targets[@]}" >"$dir/build.log" 2>&1; then
    echo "build ($name): FAILED after $((SECONDS - t0)) s (log: $dir/build.log); the first error:"
    first="$(grep -n -m1 -E "(error|Error)[: ]" "$dir/build.log" | cut -d: -f1)"
    if [ -n "$first" ]; then
      sed -n "$((first > 3 ? first - 3 : 1)),$((first + 8))p" "$dir/build.log" | sed 's/^/  /'
    else
      tail -n 20 "$dir/build.log" | sed 's/^/  /'
    fi
    return 1
  fi
  echo "build ($name): done in $((SECONDS - t0)) s"
  grep -E "warning: " "$dir/build.log" | sort -u | head -20 || true
}

#!/usr/bin/env bash
# Makes a throwaway home for running Vantrel against made-up agent activity.
#
#   scripts/fixture-home.sh DIR [SESSIONS] [SERVERS]
#
# DIR gets home/, config/, data/, cache/, state/ and runtime/ folders, SESSIONS live
# Claude Code sessions (default 6: each a session file whose pid is a
# sleeping process, and a transcript whose last reply asked for a tool, so it
# counts as working), Claude plan meters, and SERVERS local development
# servers (default 0: python3 http.server processes on 127.0.0.1 from 5173 up,
# started in project folders under the home).
#
# It also writes a conversation history (chat-sessions.json in the app's data
# folder): a dozen chats in several of those project folders, so the sidebar
# lists them grouped by project.
#
# It writes DIR/env (the variables to export: HOME and XDG_*) and DIR/pids
# (every process it started). End them with: xargs -r kill < DIR/pids
set -euo pipefail

root=${1:?usage: fixture-home.sh DIR [SESSIONS] [SERVERS]}
sessions=${2:-6}
servers=${3:-0}
mkdir -p "$root"
root=$(cd "$root" && pwd)
home="$root/home"
mkdir -p "$home/.claude/sessions" "$home/.claude/projects" "$root/config/Claude" "$root/config/kalvor" \
  "$root/data" "$root/cache" "$root/state" "$root/runtime"
chmod 700 "$root/runtime"
# The first-run welcome was seen already.
[ -f "$root/config/kalvor/Vantrel.conf" ] || printf '[General]\nonboarded=true\n' > "$root/config/kalvor/Vantrel.conf"
: > "$root/pids"

cat > "$root/env" <<ENV
export HOME="$home"
export XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache"
export XDG_STATE_HOME="$root/state"
export XDG_RUNTIME_DIR="$root/runtime"
ENV

now_ms=$(($(date +%s) * 1000))
# Ten minutes ago: old enough that the transcripts do not change state on their own.
stamp=$(date -u -d '10 minutes ago' +%Y-%m-%dT%H:%M:%S.000Z)
projects=(shop billing api-gateway docs-site mobile-app infra search ml-pipeline)
models=(claude-sonnet-4-5 claude-opus-4-1 claude-haiku-4-5 claude-mythos-5-2 claude-opus-4-6 claude-haiku-5-5)

for ((i = 1; i <= sessions; i++)); do
  sleep 1000000 </dev/null >/dev/null 2>&1 &
  pid=$!
  echo "$pid" >> "$root/pids"
  project="${projects[$(((i - 1) % ${#projects[@]}))]}"
  [ "$i" -gt "${#projects[@]}" ] && project="$project-$i"
  cwd="$home/code/$project"
  mkdir -p "$cwd"
  id="session-$i"
  model="${models[$(((i - 1) % ${#models[@]}))]}"
  # Claude Code 2.1.301 and later say each reply's speed; Opus 4.6 here runs fast.
  speed=standard
  [ "$model" = claude-opus-4-6 ] && speed=fast
  printf '{"pid":%d,"sessionId":"%s","cwd":"%s","name":"%s","startedAt":%d,"entrypoint":"cli"}\n' \
    "$pid" "$id" "$cwd" "Refactor $project" "$((now_ms - i * 137000))" > "$home/.claude/sessions/$id.json"
  folder="$home/.claude/projects/${cwd//\//-}"
  mkdir -p "$folder"
  transcript="$folder/$id.jsonl"
  {
    printf '{"type":"user","timestamp":"%s","message":{"role":"user","content":"Go on"}}\n' "$stamp"
    printf '{"type":"assistant","timestamp":"%s","requestId":"req-%d","message":{"id":"msg-%d","model":"%s","stop_reason":"tool_use","usage":{"input_tokens":%d,"output_tokens":%d,"cache_read_input_tokens":%d,"cache_creation_input_tokens":%d,"speed":"%s"}}}\n' \
      "$stamp" "$i" "$i" "$model" $((1200 * i)) $((340 * i)) $((52000 + 800 * i)) $((2100 * i)) "$speed"
  } > "$transcript"
  touch -d '10 minutes ago' "$transcript"
done

printf '{"history":[{"u":{"fh":42.4,"sd":76,"xu":12}}]}\n' > "$root/config/Claude/plan-usage-history.json"

# Two Zevev threads of today's models, one with a request above 272K input tokens.
rollouts="$home/.zevev/sessions/$(date -u +%Y/%m/%d)"
mkdir -p "$rollouts"
zevev_model=(gpt-6.2-astra gpt-6.3-astra)
for ((z = 0; z < 2; z++)); do
  rollout="$rollouts/rollout-$(date -u +%Y-%m-%dT%H-%M-%S)-fixture-$z.jsonl"
  {
    printf '{"timestamp":"%s","type":"session_meta","payload":{"id":"fixture-%d","cwd":"%s","model":"%s"}}\n' \
      "$stamp" "$z" "$home/code/${projects[$z]}" "${zevev_model[$z]}"
    printf '{"timestamp":"%s","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":%d,"cached_input_tokens":%d,"output_tokens":%d,"reasoning_output_tokens":0}}}}\n' \
      "$stamp" $((180000 + 120000 * z)) 90000 $((6000 + 2000 * z))
  } > "$rollout"
  touch -d '10 minutes ago' "$rollout"
done

for ((i = 0; i < servers; i++)); do
  project="${projects[$((i % ${#projects[@]}))]}"
  dir="$home/code/$project"
  mkdir -p "$dir"
  # exec keeps the recorded pid that of the server itself.
  (cd "$dir" && exec python3 -m http.server $((5173 + i)) --bind 127.0.0.1 </dev/null >/dev/null 2>&1) &
  echo $! >> "$root/pids"
done

# Conversations in several projects, newest first, as the chat history file
# stores them (dates in seconds since 2001-01-01, a private file in a private folder).
chats="$root/data/Vantrel"
mkdir -p "$chats"
chmod 700 "$chats"
reference=978307200
now_s=$(($(date +%s) - reference))
asks=("Fix the flaky checkout test" "Add pagination to the orders endpoint" "Why is the build slow?"
  "Refactor the invoice renderer" "Write a migration for user roles" "Explain the retry policy")
platforms=(claude zevev cursor)
(
  umask 077
  {
    printf '['
    for ((c = 0; c < 12; c++)); do
      project="${projects[$((c % 4))]}"
      platform="${platforms[$((c % 3))]}"
      started=$((now_s - 3600 * (c + 1)))
      status=idle
      [ "$c" -eq 1 ] && status=error
      [ "$c" -gt 0 ] && printf ','
      printf '{"autoApply":false,"id":"FIXTURE-CHAT-%02d","messages":[' "$c"
      printf '{"blocks":[{"text":{"_0":"%s"}}],"id":"FIXTURE-MSG-%02d-1","role":"user","timestamp":%d},' \
        "${asks[$((c % ${#asks[@]}))]}" "$c" $((started + 30))
      printf '{"blocks":[{"text":{"_0":"Done."}}],"id":"FIXTURE-MSG-%02d-2","platform":"%s","role":"assistant","timestamp":%d}' \
        "$c" "$platform" $((started + 90))
      printf '],"mode":"agent","platform":"%s","projectURL":"file://%s/","startedAt":%d,"status":"%s"}' \
        "$platform" "$home/code/$project" "$started" "$status"
      mkdir -p "$home/code/$project"
    done
    printf ']\n'
  } > "$chats/chat-sessions.json"
)

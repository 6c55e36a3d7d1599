"""What the media surveys (play-mp4-survey, play-mpeg-survey) share: the sources
list and the files it names, ffmpeg's findings, and headless runs of a tiny game
made with zantho-hcbasm that plays one file."""

import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import wave


# A path of the form "A + B + C" names the files A, B and C of one commit played
# as one stream: an initialization segment followed by its media segments, as
# a DASH, CMAF or HLS packager delivers them.
JOIN = " + "


def file_name(repository, path):
    """The name a source's file has in FILES_DIR; a joined stream is named after its first file."""
    parts = path.split(JOIN)
    name = repository.replace("/", "+") + "__" + parts[0].replace("/", "__")
    if len(parts) > 1:
        name += f"_+{len(parts) - 1}-segments-{hashlib.sha256(path.encode()).hexdigest()[:8]}"
    return name


def read_sources(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        header = None
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cells = line.split("\t")
            if header is None:
                header = cells
                continue
            row = dict(zip(header, cells))
            row.setdefault("note", "")
            rows.append(row)
    return rows


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def mirror_git_dir(root, repository):
    base = os.path.join(root, repository.replace("/", "+"))
    for candidate in (os.path.join(base, "repo"), base):
        if os.path.isfile(os.path.join(candidate, "HEAD")):
            return candidate
    return None


def extract(repository, commit, path, dest, mirror_root):
    """Writes COMMIT:PATH of the repository's mirror to dest; '' or why it could not."""
    git_dir = mirror_git_dir(mirror_root, repository) if mirror_root else None
    if not git_dir:
        return "missing, and no mirror of " + repository
    tmp = dest + ".part"
    with open(tmp, "wb") as out:
        got = subprocess.run(["git", "--git-dir", git_dir, "show", f"{commit}:{path}"],
                             stdout=out, stderr=subprocess.PIPE)
    if got.returncode != 0:
        os.unlink(tmp)
        return "git show failed: " + got.stderr.decode(errors="replace").strip()[:200]
    os.replace(tmp, dest)
    return ""


def ensure_file(row, files_dir, mirror_root):
    """The file's path, extracted from the mirror when missing; None and why when it cannot be had."""
    name = file_name(row["repository"], row["path"])
    dest = os.path.join(files_dir, name)
    if not os.path.exists(dest):
        parts = row["path"].split(JOIN)
        if len(parts) == 1:
            why = extract(row["repository"], row["commit"], row["path"], dest, mirror_root)
            if why:
                return None, why
        else:
            pieces = []
            for part in parts:
                piece = os.path.join(files_dir, file_name(row["repository"], part))
                if not os.path.exists(piece):
                    why = extract(row["repository"], row["commit"], part, piece, mirror_root)
                    if why:
                        return None, f"{part}: {why}"
                pieces.append(piece)
            with open(dest + ".part", "wb") as out:
                for piece in pieces:
                    with open(piece, "rb") as f:
                        shutil.copyfileobj(f, out)
            os.replace(dest + ".part", dest)
    if row.get("sha256") and sha256_of(dest) != row["sha256"]:
        return None, "sha256 differs from the sources list"
    return dest, ""


def ffmpeg_check(path, timeout):
    # A damaged stream can make ffmpeg print hundreds of megabytes; only the start is kept, so that
    # this process stays small (a player it starts counts this process's size in its peak).
    with tempfile.TemporaryFile() as out:
        try:
            run = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"],
                                 stdout=out, stderr=subprocess.STDOUT, timeout=timeout)
        except subprocess.TimeoutExpired:
            return "timeout", False, f"ffmpeg took more than {timeout} s"
        out.seek(0)
        text = out.read(4096).decode(errors="replace").strip()
    clean = run.returncode == 0 and not text
    return run.returncode, clean, text.splitlines()[0][:200] if text else ""


def ffmpeg_level(path, seconds=None):
    """The loudest sample ffmpeg decodes from the first sound stream, in its first seconds or all of it, 0..1."""
    span = ["-t", f"{seconds:.2f}"] if seconds is not None else []
    try:
        run = subprocess.run(["ffmpeg", "-nostdin", "-v", "info", *span, "-i", path,
                              "-map", "0:a:0", "-af", "volumedetect", "-f", "null", "-"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    except subprocess.TimeoutExpired:
        return ""
    m = re.search(r"max_volume: (-?[\d.]+|-inf) dB", run.stdout.decode(errors="replace"))
    if not m:
        return ""
    return "0" if m.group(1) == "-inf" else f"{10 ** (float(m.group(1)) / 20):.3f}"


def log_records(text):
    """(level, target, message) of each record the player printed."""
    records = []
    head = None
    lines = []
    pattern = re.compile(r"^\[(\w+)\]\[([^\]]*)\] :\s*(.*)$")
    for line in text.splitlines():
        m = pattern.match(line)
        if m:
            if head:
                records.append((head[0], head[1], " ".join(lines).strip()))
            head = (m.group(1), m.group(2))
            lines = [m.group(3)] if m.group(3) else []
        elif head is not None:
            lines.append(line.strip().removeprefix("-> "))
        else:
            records.append(("OUT", "", line.strip()))
    if head:
        records.append((head[0], head[1], " ".join(lines).strip()))
    return records


def run_player(player, game_dir, frames, timeout, audio_out, size):
    """Exit status (or 'timeout' / 'signal N'), peak resident kB, seconds, output."""
    log_path = os.path.join(game_dir, "player.log")
    args = [player, game_dir, "--nls", "utf8", "--headless", "--frames", str(frames), "--ms", "16",
            "--size", size]
    if audio_out:
        args += ["--audio-out", audio_out]
    start = time.monotonic()
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                start_new_session=True)
        status = None
        peak = 0
        while True:
            pid, raw, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid == proc.pid:
                peak = usage.ru_maxrss
                if os.WIFEXITED(raw):
                    status = os.WEXITSTATUS(raw)
                else:
                    status = f"signal {os.WTERMSIG(raw)}"
                break
            if time.monotonic() - start > timeout:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                _, raw, usage = os.wait4(proc.pid, 0)
                peak = usage.ru_maxrss
                status = "timeout"
                break
            time.sleep(0.05)
        proc.returncode = 0  # reaped above
    secs = time.monotonic() - start
    with open(log_path, "rb") as f:
        text = f.read().decode(errors="replace")
    return status, peak, secs, text


def wav_level(path):
    """The loudest sample of what the mixer played, 0..1; '' when there is none. Read a second at a
    time: a long run's output would make this process, and so the peaks of the players it starts,
    hundreds of megabytes bigger."""
    import array
    peak = 0
    try:
        with wave.open(path, "rb") as w:
            width = w.getsampwidth()
            if width not in (2, 4):
                return "0"
            while True:
                data = w.readframes(48000)
                if not data:
                    break
                samples = array.array("h" if width == 2 else "i", data[: len(data) // width * width])
                if samples:
                    peak = max(peak, max(samples), -min(samples))
    except Exception:
        return ""
    return f"{peak / (32768.0 if width == 2 else 2147483648.0):.3f}"


def runtime_result(status, text):
    if status == "timeout":
        return "timeout"
    if isinstance(status, str):
        return "crash (" + status + ")"
    if status != 0:
        return f"exit {status}"
    return "ok"


def clean_tsv(value):
    return str(value).replace("\t", " ").replace("\n", " ")


class Games:
    """Tiny games assembled once, each playing its media file headless in a folder of its own."""

    def __init__(self, build, tool, sources, media_names):
        """sources and media_names map a kind of run to its assembly and to its media file's name."""
        self.player = os.path.join(build, "tools", "zantho", "zantho")
        self.hcbasm = os.path.join(build, "tools", "zantho-hcbasm", "zantho-hcbasm")
        for exe in (self.player, self.hcbasm):
            if not os.access(exe, os.X_OK):
                sys.exit(f"{tool}: {exe} is not built")
        self.work = tempfile.mkdtemp(prefix=tool + "-")
        self.media_names = media_names
        self.scripts = {kind: self.assemble(kind, source) for kind, source in sources.items()}

    def assemble(self, kind, source):
        asm = os.path.join(self.work, kind + ".asm")
        out = os.path.join(self.work, kind + ".hcb")
        with open(asm, "w") as f:
            f.write(source)
        subprocess.run([self.hcbasm, "--nls", "utf8", asm, "-o", out], check=True)
        return out

    def play(self, path, kind, frames, timeout, size, keep_logs=None):
        """Exit status, peak kB, seconds, the player's output, and the loudest sample it played."""
        game = tempfile.mkdtemp(prefix=kind + "-", dir=self.work)
        try:
            shutil.copyfile(self.scripts[kind], os.path.join(game, "game.hcb"))
            shutil.copyfile(path, os.path.join(game, self.media_names[kind]))
            audio_out = os.path.join(game, "out.wav")
            status, peak, secs, text = run_player(self.player, game, frames, timeout, audio_out, size)
            level = wav_level(audio_out)
            if keep_logs:
                os.makedirs(keep_logs, exist_ok=True)
                with open(os.path.join(keep_logs, os.path.basename(path) + "." + kind + ".log"), "w") as f:
                    f.write(text)
            return status, peak, secs, text, level
        finally:
            shutil.rmtree(game, ignore_errors=True)

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)


def blank_row(columns, row):
    r = {c: "" for c in columns}
    r.update(name=file_name(row["repository"], row["path"]), repository=row["repository"],
             path=row["path"], size=row.get("size", ""), note=row.get("note", ""))
    return r


def row_and_file(columns, row, args):
    """A result row for the source, and the file's path, or None when it cannot be had (the row says why)."""
    r = blank_row(columns, row)
    path, why = ensure_file(row, args.files, args.mirror_root)
    if not path:
        r["ffmpeg_clean"] = "unavailable"
        r["ffmpeg_message"] = why
        return r, None
    r["size"] = str(os.path.getsize(path))
    return r, path


def survey_all(rows, one, columns, jobs, describe):
    """Runs one(row) for every row, jobs at once; a file whose survey fails gets a row saying why."""
    def guarded(row):
        try:
            return one(row)
        except Exception as e:  # one file's trouble is reported in its row, the rest go on
            r = blank_row(columns, row)
            r.update(ffmpeg_clean="unavailable", ffmpeg_message=f"survey error: {e}"[:300])
            return r
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(guarded, row) for row in rows]
        for n, fut in enumerate(concurrent.futures.as_completed(futures), 1):
            r = fut.result()
            results.append(r)
            print(f"[{n}/{len(rows)}] {r['name']}: {describe(r)}", file=sys.stderr, flush=True)
    results.sort(key=lambda r: r["name"])
    return results


def write_results(path, columns, results):
    with open(path, "w", encoding="utf-8") as f:
        f.write("\t".join(columns) + "\n")
        for r in results:
            f.write("\t".join(clean_tsv(r[c]) for c in columns) + "\n")


def read_results(path):
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f if line.strip()]


def chosen_rows(args):
    """The sources list's rows that --only keeps; with --extract-only, fills --files and returns None."""
    rows = read_sources(args.sources)
    if args.only:
        rows = [r for r in rows if args.only in file_name(r["repository"], r["path"])]
    os.makedirs(args.files, exist_ok=True)
    if args.extract_only:
        for row in rows:
            path, why = ensure_file(row, args.files, args.mirror_root)
            if not path:
                print(f"{file_name(row['repository'], row['path'])}: {why}")
        return None
    return rows


def parser(description, sources, out):
    """The options both surveys take; sources names a list beside this file."""
    ap = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sources", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), sources),
                    help="the sources list (default: %(default)s)")
    ap.add_argument("--files", required=True, help="folder of the files (missing ones are extracted into it)")
    ap.add_argument("--build", help="build dir holding tools/zantho/zantho and tools/zantho-hcbasm/zantho-hcbasm")
    ap.add_argument("--mirror-root", default="/work/.mirror",
                    help="folder of repository mirrors OWNER+NAME (default: %(default)s)")
    ap.add_argument("--out", default=out, help="results TSV (default: %(default)s)")
    ap.add_argument("--size", default="320x240",
                    help="the player's surface, WxH (default: %(default)s; a small one costs less to draw)")
    ap.add_argument("--jobs", type=int, default=4, help="files played at once (default: %(default)s)")
    ap.add_argument("--only", help="only files whose name contains this text")
    ap.add_argument("--keep-logs", metavar="DIR", help="keep each run's player output in DIR")
    ap.add_argument("--big-mb", type=int, default=250, help="report peaks above this many MB (default: %(default)s)")
    ap.add_argument("--extract-only", action="store_true", help="only fetch missing files from the mirrors")
    ap.add_argument("--summary-of", metavar="TSV", help="print the summary of an earlier results TSV and stop")
    return ap


def run(ap, args, columns, summarize, start, describe):
    """A survey's whole course: the summary of an earlier run, an extraction, or a run of every file
    that writes the results TSV and prints their summary. start(args) makes an object with
    survey_one(row) and games."""
    if args.summary_of:
        summarize(read_results(args.summary_of), args.big_mb * 1024)
        return
    rows = chosen_rows(args)
    if rows is None:
        return
    if not args.build:
        ap.error("--build is needed to play the files")
    survey = start(args)
    try:
        results = survey_all(rows, survey.survey_one, columns, args.jobs, describe)
    finally:
        survey.games.close()
    write_results(args.out, columns, results)
    summarize(results, args.big_mb * 1024)
    print(f"\nresults: {args.out}")

"""The Python example prints the figures of the MATLAB example: the same split, fits and votes
give the same test errors, which Octave computes here with learnmetric and knnerror."""
import numpy as np

from conftest import EXAMPLE


def test_the_example_gives_octaves_errors_and_draws_its_map(octave, tmp_path, capsys):
    result = EXAMPLE.main(tmp_path)
    printed = capsys.readouterr().out
    assert "test-set 3-NN error" in printed
    out = octave.run(
        """[X, y] = read_data(fullfile(pwd_examples), 'wine');"""
        .replace("fullfile(pwd_examples)", f"'{EXAMPLE.HERE}'") +
        f"""
        [train, test] = split_two_to_one(y, 20240917);
        e = @(X, y, train, test, M) knnerror(X(:, train), y(train), X(:, test), y(test), M, 3);
        v = var(X(:, train), 0, 2); s = zeros(size(v)); s(v > 0) = 1 ./ v(v > 0);
        M = learnmetric(X(:, train), y(train));
        printf('%.17g ', e(X, y, train, test, eye(13)), e(X, y, train, test, diag(s)), e(X, y, train, test, M));
        [~, info] = learnmetric(X(:, train), y(train), 'Rank', 2);
        printf('%.17g\\n', e(info.L * X, y, train, test, eye(2)));
        [D, l] = read_data('{EXAMPLE.HERE}', 'digits');
        [train, test] = split_two_to_one(l, 20240917);
        v = var(D(:, train), 0, 2); s = zeros(size(v)); s(v > 0) = 1 ./ v(v > 0);
        M = learnmetric(D(:, train), l(train));
        printf('%.17g ', e(D, l, train, test, eye(64)), e(D, l, train, test, diag(s)), e(D, l, train, test, M));
        """, cwd=tmp_path)
    lines = out.strip().splitlines()
    wine = [float(v) for v in lines[0].split()]
    assert wine[:3] == result["wine"]
    assert wine[3] == result["plane"]
    assert [float(v) for v in lines[1].split()] == result["digits"]
    assert result["figure"].read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"

function failures = check_colsmallest()
  % colsmallest in Octave: empty slots hold Octave's own Inf (fetched from the host by name)
  % with row number 0, and the 0 x n, k x 0 and 0 x 0 shapes come back as k x n. B is
  % compared by its bits, so the fill must be +Inf exactly and each zero keep its sign.
  % A, k, expected B, expected I
  known = {
    [5; 4],                 3, [4; 5; Inf],          [2; 1; 0]
    [Inf; 7],               2, [7; Inf],             [2; 0]
    [NaN; 2; NaN; 1],       2, [1; 2],               [4; 2]
    [4 NaN Inf -2],         1, [4 Inf Inf -2],       [1 0 0 1]
    [-Inf; 0; -Inf],        2, [-Inf; -Inf],         [3; 1]
    [0; -0],                2, [-0; 0],              [2; 1]
    [3; 1; 2],              2.7, [1; 2],             [2; 3]
    [9; 8; 7; 6; 5],        [3 9], [5; 6; 7],        [5; 4; 3]
    zeros(0, 3),            2, Inf(2, 3),            zeros(2, 3)
    zeros(4, 0),            3, zeros(3, 0),          zeros(3, 0)
    zeros(0, 0),            2, zeros(2, 0),          zeros(2, 0)
  };
  failures = {};
  for c = 1:rows(known)
    [A, k, B_expected, I_expected] = known{c, :};
    [B, I] = colsmallest(A, k);
    what = sprintf('colsmallest(%s, %s)', mat2str(A), mat2str(k));
    if ~isequal(size(B), size(B_expected)) || ~isequal(size(I), size(I_expected))
      failures{end+1} = sprintf('%s: B is %s, I is %s', what, mat2str(size(B)), mat2str(size(I)));
    elseif ~isequal(typecast(B(:), 'uint64'), typecast(B_expected(:), 'uint64')) || ~isequal(I, I_expected)
      failures{end+1} = sprintf('%s: B = %s, I = %s', what, mat2str(B), mat2str(I));
    end
  end
end

function keys = checked_labels(labels, points_size, name, points)
%CHECKED_LABELS  The labels of N points as a row of comparable keys, after their checks.
%   KEYS = CHECKED_LABELS(LABELS, [D N], NAME, POINTS) is 1 x N: doubles for numeric or
%   logical LABELS, and a cell of char rows for text, which is a char matrix (one label per
%   row, the trailing blanks that pad its rows dropped, as by CELLSTR), a cellstr, a string
%   array or a categorical array (its category names). It raises tripletmex:badLabels for
%   any other kind, a shape other than a vector (a char matrix: any 2-D one), NaN, and
%   empty, missing or undefined text; then tripletmex:labelCount unless LABELS holds N
%   labels, one per column of the D x N points. A count of D (not N) means one point per
%   row, and the message says to pass the transpose; one char row of N characters, that a
%   char matrix holds one label per row. NAME and POINTS name both in the messages.
%
%   See also LABEL_NUMBERS, BLOCKTABLE, KNNERROR, KNNCLASSIFY.
  [keys, count] = label_keys(labels);
  if count < 0
    error('tripletmex:badLabels', ['%s must be labels of one kind: a real numeric or logical vector without ' ...
          'NaN, a char matrix (one label per row), or a cellstr, string or categorical vector, without ' ...
          'empty, missing or undefined text.'], name);
  end
  N = points_size(2);
  if count ~= N
    hint = '';
    if ischar(labels) && size(labels, 1) == 1 && size(labels, 2) == N
      hint = sprintf(' A char matrix holds one label per row: for %d one-character labels pass %s(:).', N, name);
    elseif count == points_size(1)
      hint = sprintf(' %s has %d rows: for one point per row, pass %s.'' (the transpose).', points, count, points);
    end
    error('tripletmex:labelCount', '%s must hold one label per column of %s: %d, not %d.%s', name, points, N, ...
          count, hint);
  end
end

% The keys and the label count of LABELS; a count of -1 for labels of no accepted kind.
function [keys, count] = label_keys(labels)
  keys = [];
  count = -1;
  if ischar(labels)
    if ndims(labels) ~= 2
      return;
    end
    count = size(labels, 1);
    text = cell(1, 0);
    if count > 0
      text = cellstr(labels)';
    end
  elseif isnumeric(labels) || islogical(labels)
    if ~isreal(labels) || ~is_vector(labels) || any(isnan(double(labels(:))))
      return;
    end
    keys = double(full(labels(:)'));
    count = numel(keys);
    return;
  elseif iscellstr(labels)
    if ~is_vector(labels) || any(cellfun('size', labels(:), 1) ~= 1) || any(cellfun('ndims', labels(:)) ~= 2)
      return;
    end
    text = labels(:)';
  elseif isa(labels, 'string')
    % MATLAB's string arrays (GNU Octave 7 has none).
    if ~is_vector(labels) || any(ismissing(labels(:)))
      return;
    end
    text = cellstr(labels(:))';
  elseif isa(labels, 'categorical')
    % MATLAB's categorical arrays, compared by category name (GNU Octave 7 has none).
    if ~is_vector(labels) || any(isundefined(labels(:)))
      return;
    end
    text = cellstr(labels(:))';
  else
    return;
  end
  if any(cellfun('isempty', text))
    count = -1;
    return;
  end
  keys = text;
  count = numel(keys);
end

function yes = is_vector(labels)
  yes = isvector(labels) || isempty(labels);
end

function model = checked_model(model, d, points)
%CHECKED_MODEL  A model of several metrics checked, its arrays as full double matrices.
%   MODEL = CHECKED_MODEL(MODEL, D, POINTS) is the model of LEARNMETRIC with 'Clusters' once
%   it is a scalar struct with the fields M (D x D x C), L (r x D, r >= 1), centres (r x C)
%   and global (D x D), all finite and real; otherwise the error tripletmex:badMetric says
%   what is wrong, naming POINTS as what D is the row count of. Other fields are kept.
%
%   See also KNNCLASSIFY, KNNERROR, LEARNMETRIC.
  fields = {'M', 'L', 'centres', 'global'};
  if ~isstruct(model) || ~isscalar(model) || ~all(isfield(model, fields))
    error('tripletmex:badMetric', ['A model M must be a scalar struct with the fields M, L, centres and ' ...
          'global, as learnmetric returns with ''Clusters''.']);
  end
  for f = 1:numel(fields)
    v = model.(fields{f});
    if ~isnumeric(v) || ~isreal(v) || ~all(isfinite(v(:)))
      error('tripletmex:badMetric', 'The model''s field %s must be finite and real.', fields{f});
    end
    model.(fields{f}) = full(double(v));
  end
  C = size(model.M, 3);
  if ndims(model.M) > 3 || size(model.M, 1) ~= d || size(model.M, 2) ~= d || C < 1
    error('tripletmex:badMetric', ['The model''s field M must be %d x %d x C, a metric per cluster (d, the ' ...
          'row count of %s).'], d, d, points);
  end
  if ~isequal(size(model.global), [d d])
    error('tripletmex:badMetric', 'The model''s field global must be %d x %d (d, the row count of %s).', ...
          d, d, points);
  end
  r = size(model.L, 1);
  if ~ismatrix(model.L) || size(model.L, 2) ~= d || r < 1
    error('tripletmex:badMetric', 'The model''s field L must be r x %d, r >= 1 (d, the row count of %s).', ...
          d, points);
  end
  if ~isequal(size(model.centres), [r C])
    error('tripletmex:badMetric', ['The model''s field centres must be %d x %d: a column of the rows of L ' ...
          'per metric of M.'], r, C);
  end
end

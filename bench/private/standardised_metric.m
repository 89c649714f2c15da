function M = standardised_metric(X)
%STANDARDISED_METRIC  diag(1 ./ var(X, 0, 2)), weight 0 for a constant feature (as LEARNMETRIC).
  variances = var(X, 0, 2);
  weights = zeros(size(variances));
  weights(variances > 0) = 1 ./ variances(variances > 0);
  M = diag(weights);
end

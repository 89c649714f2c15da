function M = standardised_metric(X)
% diag(1 ./ var(X, 0, 2)), with weight 0 for a constant feature, as learnmetric weighs them.
  variances = var(X, 0, 2);
  weights = zeros(size(variances));
  weights(variances > 0) = 1 ./ variances(variances > 0);
  M = diag(weights);
end

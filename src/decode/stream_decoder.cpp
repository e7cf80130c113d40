// The push decoder (placeholder until it lands).

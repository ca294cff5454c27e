# Writes a launcher's expected-hashes source from three hash files (one
# hash a file, in table order): cmake -DRYX= -DKM1= -DKM2= -DTEMPLATE= -DOUT= -P
file(STRINGS ${RYX} hash_ryx LIMIT_COUNT 1)
file(STRINGS ${KM1} hash_km1 LIMIT_COUNT 1)
file(STRINGS ${KM2} hash_km2 LIMIT_COUNT 1)
configure_file(${TEMPLATE} ${OUT} @ONLY)
